#include "project/project_file.h"

#include <optional>

#include "platform/secrets.h"
#include "project/entry_headers.h"
#include "project/entry_limits.h"
#include "project/entry_login.h"
#include "support/record_file_stream.h"
#include "support/strings.h"

namespace arv {

namespace {

// Reader capacities (terminator counted): at most 253 and 254 bytes come back.
constexpr int DescriptionCapacity = 255;
// 256 less two gives the 254 bytes of BaseDirectoryMax, as 255 less two gives the 253 of
// ProjectDescriptionMax. Change a maximum and its capacity together.
constexpr int BaseDirectoryCapacity = 256;
constexpr int EntryTextCapacity = 255;

// Here max is the number of bytes kept, not a reader capacity, so nothing is subtracted: with a
// max of 254, a 300-byte text loses its last 46 bytes.
void writeText(RecordFileStream& stream, std::string_view text, int max) {
    if (static_cast<int>(text.size()) > max) text = text.substr(0, static_cast<std::size_t>(max));
    stream.writeCountedText(text);
}

void writeByte(RecordFileStream& stream, std::uint8_t value) { stream.writeInt8(value); }

void readByte(RecordFileStream& stream, std::uint8_t& value) { stream.readInt8(value); }

}  // namespace

bool writeEntry(RecordFileStream& stream, const ProjectEntry& entry) {
    // The password is protected first: nothing of an entry is written when that fails.
    std::optional<std::string> password = protectPassword(entry.Password);
    if (!password) return false;

    writeByte(stream, entry.ReservedFlag);
    writeByte(stream, entry.NoRequisites);
    stream.writeInt16(entry.ReservedWord);
    writeByte(stream, entry.SortQuery);
    writeByte(stream, entry.IgnoreRobots);
    writeByte(stream, entry.NoSitemaps);
    stream.writeBlock(entry.ReservedBlock.data(), static_cast<int>(entry.ReservedBlock.size()));
    for (std::uint8_t flag : {entry.Render, entry.KeepScripts, entry.RenderTabs}) writeByte(stream, flag);
    writeText(stream, entry.DropQueryParameters, EntryTextMax);
    writeText(stream, entry.Url, EntryTextMax);
    writeText(stream, entry.Description, EntryTextMax);
    writeText(stream, entry.IncludePatterns, EntryTextMax);
    writeText(stream, entry.ExcludePatterns, EntryTextMax);
    writeText(stream, entry.UserName, EntryTextMax);
    writeText(stream, *password, EntryTextMax);
    for (std::uint8_t flag :
         {entry.Enabled, entry.IncludeImages, entry.IncludeAudio, entry.IncludeVideo, entry.IncludeJava,
          entry.IncludeActiveX, entry.IncludePlugins, entry.IncludeOther, entry.MaxLevel, entry.ReservedFlag2,
          entry.ExternalLinks, entry.SameDirectory}) {
        writeByte(stream, flag);
    }
    writeByte(stream, static_cast<std::uint8_t>(entry.Preset));
    return true;
}

std::unique_ptr<ProjectEntry> readEntry(RecordFileStream& stream) {
    // Every number starts at zero.
    auto entry = std::make_unique<ProjectEntry>();
    entry->Enabled = 0;
    entry->MaxLevel = 0;
    entry->Preset = QuickFilter::Customize;

    // An element of which not one byte is left is not an entry: a damaged count must not fill the
    // project with blank entries. An element cut short keeps zeros where its bytes are missing.
    if (stream.readBlock(&entry->ReservedFlag, 1) != 1) return nullptr;
    readByte(stream, entry->NoRequisites);
    stream.readInt16(entry->ReservedWord);
    readByte(stream, entry->SortQuery);
    readByte(stream, entry->IgnoreRobots);
    readByte(stream, entry->NoSitemaps);
    // A short block keeps zeros where bytes are missing.
    stream.readBlock(entry->ReservedBlock.data(), static_cast<int>(entry->ReservedBlock.size()));
    for (std::uint8_t* flag : {&entry->Render, &entry->KeepScripts, &entry->RenderTabs})
        readByte(stream, *flag);
    entry->DropQueryParameters = stream.readCountedTextNew(EntryTextCapacity);
    entry->Url = stream.readCountedTextNew(EntryTextCapacity);
    entry->Description = stream.readCountedTextNew(EntryTextCapacity);
    entry->IncludePatterns = stream.readCountedTextNew(EntryTextCapacity);
    entry->ExcludePatterns = stream.readCountedTextNew(EntryTextCapacity);
    entry->UserName = stream.readCountedTextNew(EntryTextCapacity);
    entry->Password = unprotectPassword(stream.readCountedTextNew(EntryTextCapacity));
    for (std::uint8_t* flag :
         {&entry->Enabled, &entry->IncludeImages, &entry->IncludeAudio, &entry->IncludeVideo,
          &entry->IncludeJava, &entry->IncludeActiveX, &entry->IncludePlugins, &entry->IncludeOther,
          &entry->MaxLevel, &entry->ReservedFlag2, &entry->ExternalLinks, &entry->SameDirectory}) {
        readByte(stream, *flag);
    }
    std::uint8_t preset = 0;
    readByte(stream, preset);
    entry->Preset = static_cast<QuickFilter>(preset);
    return entry;
}

int writeProjectFile(const std::string& path, const Project& project) {
    // Refused before anything is opened, so the old file is not touched.
    bool holdsPassword = false;
    for (const auto& entry : project.Entries) {
        if (!canProtectPassword(entry->Password)) return 0;
        holdsPassword = holdsPassword || !entry->Password.empty();
    }
    // A project with a protected password is its owner's alone; any other stays as shareable as
    // the umask allows.
    std::unique_ptr<RecordFileStream> stream =
        openStream(path, StreamMode::Write, LinkAtPath::Follow,
                   holdsPassword ? FileAccess::Private : FileAccess::Shared);
    if (!stream) return 0;
    stream->writeSignature(ProjectSignature);
    stream->writeInt16(project.SelectedEntry);
    writeText(*stream, project.Description, ProjectDescriptionMax);
    writeText(*stream, project.BaseDirectory, BaseDirectoryMax);
    // The entry list in its saved form: a 16-bit count and the elements.
    stream->writeInt16(static_cast<std::int16_t>(project.Entries.count()));
    for (const auto& entry : project.Entries) {
        // Without closeStream the new file is discarded and the old one stays.
        if (!writeEntry(*stream, *entry)) return 0;
    }
    writeByte(*stream, project.WebArchive);
    stream->writeInt16(project.KeepCookies);
    stream->writeInt16(project.ReservedWord2);
    stream->writeInt16(project.DaysUpdate);
    writeByte(*stream, project.ExtractEmail);
    writeByte(*stream, static_cast<std::uint8_t>(project.Mode));
    writeByte(*stream, project.RemoveUnused);
    if (!closeStream(std::move(stream))) return 0;
    if (!writeEntryHeaders(entryHeadersPath(path), project)) return 0;
    if (!writeEntryLimits(entryLimitsPath(path), project)) return 0;
    return writeEntryLogins(entryLoginPath(path), project) ? 1 : 0;
}

int readProjectFile(const std::string& path, Project& project) {
    std::unique_ptr<RecordFileStream> stream = openStream(path, StreamMode::Read);
    if (!stream) return 0;
    if (!stream->matchSignature(ProjectSignature)) {
        closeStream(std::move(stream));
        return 0;
    }
    stream->readInt16(project.SelectedEntry);
    stream->readCountedText(project.Description, DescriptionCapacity);
    stream->readCountedText(project.BaseDirectory, BaseDirectoryCapacity);
    project.Entries.load(*stream);
    readByte(*stream, project.WebArchive);
    stream->readInt16(project.KeepCookies);
    stream->readInt16(project.ReservedWord2);
    stream->readInt16(project.DaysUpdate);
    readByte(*stream, project.ExtractEmail);
    std::uint8_t mode = static_cast<std::uint8_t>(project.Mode);
    readByte(*stream, mode);
    project.Mode = static_cast<StorageMode>(mode);
    readByte(*stream, project.RemoveUnused);
    closeStream(std::move(stream));
    // Headers that cannot be read leave the entries without: the project itself still opens.
    (void)readEntryHeaders(entryHeadersPath(path), project);
    (void)readEntryLimits(entryLimitsPath(path), project);
    (void)readEntryLogins(entryLoginPath(path), project);
    return 1;
}

}  // namespace arv
