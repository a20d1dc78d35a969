// Writes the binary seed files of the fuzz corpus with the program's own writers: project files,
// preferences files, link tables and host caches. Run once after a format changes:
//   fuzz_write_seeds <fuzz/corpus directory>
// The password key is made in a temporary configuration directory, so protected passwords in the
// seeds do not decrypt elsewhere; the readers then take them as written, which they must handle.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "crawl/store/link_table.h"
#include "net/host_cache.h"
#include "platform/config_directory.h"
#include "project/preferences.h"
#include "project/preferences_file.h"
#include "project/project.h"
#include "project/project_file.h"

namespace {

// Each write adds its result with &=, so a failed file does not stop the next one but still makes
// the function answer false. The writer counts as successful only when it answers exactly 1.
bool writeProjects(const std::string& dir) {
    bool ok = true;
    auto empty = arv::createProject();
    empty->BaseDirectory = "/home/u/sites";
    ok &= arv::writeProjectFile(dir + "/empty.krv", *empty) == 1;

    auto project = arv::createProject();
    project->Description = "Two sites";
    project->BaseDirectory = "/home/u/sites";
    project->SelectedEntry = 1;
    project->ExtractEmail = 1;
    project->Mode = arv::StorageMode::SitePathDirectories;
    auto first = arv::createEntryForAddress("http://h/d/index.htm");
    first->Description = "first";
    first->MaxLevel = 3;
    first->IncludeImages = 1;
    first->IncludePatterns = "*.htm;*.gif";
    first->ExcludePatterns = "*/cgi-bin/*";
    project->Entries.append(std::move(first));
    auto second = arv::createEntryForAddress("http://www.example.com:8080/a/b.html?q=1");
    second->UserName = "reader";
    second->Password = "secret";
    second->Preset = arv::QuickFilter::DirectoryAll;
    project->Entries.append(std::move(second));
    ok &= arv::writeProjectFile(dir + "/two-entries.krv", *project) == 1;
    return ok;
}

bool writePreferences(const std::string& dir) {
    arv::Preferences preferences;
    arv::setDefaultPreferences(preferences);
    bool ok = arv::writePreferencesFile(preferences, dir + "/defaults.prf");
    preferences.BrowserPath = "/usr/bin/browser";
    preferences.UserName = "proxyuser";
    preferences.Password = "pw";
    preferences.UseProxy = 1;
    preferences.ProxyAddress = "proxy.example";
    preferences.ProxyPort = 3128;
    preferences.LastProject = "/home/u/news.krv";
    ok &= arv::writePreferencesFile(preferences, dir + "/proxy.prf");
    return ok;
}

bool writeLinkTables(const std::string& dir) {
    arv::LinkTable empty;
    bool ok = arv::saveLinkTable(empty, dir + "/empty.b3") == 1;

    arv::LinkTable table;
    arv::LinkRecord* page = arv::addRecord(table, "http://h/d/index.htm", "index.htm");
    page->Status = arv::StatusFetched;
    page->setTitle(table.Texts, "Index");
    arv::LinkRecord* image = arv::addRecord(table, "http://h/img/a.gif", "a.gif");
    image->Binary = 1;
    image->Level = 2;
    arv::LinkRecord* moved = arv::addRecord(table, "http://h/old.htm", "old.htm");
    moved->setRedirectedTo(table.Texts, "http://h/new.htm");
    moved->Status = arv::StatusFailed;
    (void)arv::registerLocalName(table, "index.htm");
    (void)arv::registerLocalName(table, "a.gif");
    (void)arv::registerLocalName(table, "old.htm");
    (void)arv::addAlias(table, "http://h/new.htm", "http://h/old.htm");
    ok &= arv::saveLinkTable(table, dir + "/three-records.b3") == 1;

    // The same lists in the versioned form (written for tables past the designed limits, which
    // would make a seed of megabytes).
    std::unique_ptr<arv::RecordFileStream> stream =
        arv::openStream(dir + "/versioned.b3", arv::StreamMode::Write);
    if (!stream) return false;
    stream->writeSignature(arv::LinkTableSignature);
    stream->writeInt16(arv::LinkTableVersionedMarker);
    stream->writeInt16(arv::LinkTableVersion);
    stream->writeInt32(table.Records.count());
    for (const arv::LinkRecord& record : table.Records) arv::writeLinkRecord(*stream, record);
    stream->writeInt32(table.LocalNames.count());
    for (const arv::LocalNameEntry& entry : table.LocalNames) arv::writeLocalNameEntry(*stream, entry);
    stream->writeInt32(table.Aliases.count());
    for (const arv::AddressAlias& alias : table.Aliases) arv::writeAddressAlias(*stream, alias);
    ok &= arv::closeStream(std::move(stream));
    return ok;
}

bool writeHostCaches(const std::string& dir) {
    // The signature the host cache target reads with.
    const std::string_view signature{"\x1AHCACHE1", 8};
    // The cache functions take no handle: create, add, save and free work on one shared cache, so
    // their order matters. The first save comes before any cacheAdd and gives the empty seed, the
    // second one has the three hosts.
    arv::createHostCache();
    bool ok = arv::saveHostCache(dir + "/empty.hc", signature);
    arv::cacheAdd("h", 0x0100007f);
    arv::cacheAdd("www.example.com", 0x2200000a);
    arv::cacheAdd(std::string(94, 'n'), 0x01020304);
    ok &= arv::saveHostCache(dir + "/three.hc", signature);
    arv::freeHostCache();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    // mkdtemp replaces the six X characters in place, so the name has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/arv-seeds-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    arv::setConfigDirectoryOverride(pattern);
    // These names must match the subdirectories passed to the writers below. A directory that
    // already exists is left as it is.
    for (const char* name : {"project_file", "preferences_file", "link_table", "host_cache"})
        std::filesystem::create_directories(corpus + "/" + name);

    // The && chain stops at the first group that fails, and later groups are then not written.
    bool ok = writeProjects(corpus + "/project_file") && writePreferences(corpus + "/preferences_file") &&
              writeLinkTables(corpus + "/link_table") && writeHostCaches(corpus + "/host_cache");
    // With an error code the removal does not throw, so the exit status still depends on the seeds
    // alone.
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    if (!ok) std::fprintf(stderr, "a seed could not be written\n");
    return ok ? 0 : 1;
}
