// Whole crawls against hostile or failing surroundings: servers that ask for passwords they are
// not owed, a base directory with planted symbolic links, a dead crawl's leftovers, a disk that
// fills, addresses carrying control bytes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crawl/engine/connection_slot.h"
#include "crawl/engine/crawl_run.h"
#include "crawl/store/crawl_lock.h"
#include "crawl/store/link_table.h"
#include "crawl_fixture.h"
#include "fake_front_end.h"
#include "project/preferences.h"
#include "project/project.h"
#include "support/date_stamp.h"
#include "support/paths.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificates.h"

namespace arv {
namespace {

using testing::CrawlFixture;
using testing::LocalHttpServer;
using testing::ok;
using testing::readWholeFile;
using testing::ReceivedRequest;
using testing::Reply;
using testing::TempDir;
using testing::writeWholeFile;

Reply askForPassword() {
    Reply refuse = testing::status(401);
    refuse.Headers.push_back({"WWW-Authenticate", "Basic realm=\"r\""});
    return refuse;
}

class CrawlSafety : public CrawlFixture {
protected:
    ProjectEntry& addEntry(const std::string& url, int levels = 3) { return appendEntry(url, levels, true); }

    static int withAuthorization(const LocalHttpServer& site) {
        int n = 0;
        for (const ReceivedRequest& request : site.requests())
            n += request.header("Authorization").has_value();
        return n;
    }
};

// A page of a password-protected entry links another server; that server asks for a password.
// Neither the entry's pair nor the preferences' may go there, while the entry's own site gets it.
TEST_F(CrawlSafety, CredentialsGoOnlyToTheEntrysOwnSite) {
    struct Case {
        const char* name;
        bool entryPair;  // the entry has its own pair; else the preferences' pair is used
    };
    for (const Case c : {Case{"entry", true}, Case{"preferences", false}}) {
        SCOPED_TRACE(c.name);
        LocalHttpServer stranger;
        stranger.setHandler([](const ReceivedRequest&) -> std::optional<Reply> { return askForPassword(); });
        server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
            if (!request.header("Authorization")) return askForPassword();
            return std::nullopt;  // the routes
        });
        server.route("/index.htm", ok("<html><a href=\"" + stranger.url("/x.htm") + "\">x</a></html>"));
        server.clearLog();
        project.Entries.clear();
        ProjectEntry& entry = addEntry(server.url("/index.htm"));
        entry.ExternalLinks = 1;
        preferences.UserName = c.entryPair ? "" : "pu";
        preferences.Password = c.entryPair ? "" : "pp";
        entry.UserName = c.entryPair ? "eu" : "";
        entry.Password = c.entryPair ? "ep" : "";
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        // The start page after its 401, and the site's own /sitemap.xml after its own.
        EXPECT_EQ(withAuthorization(server), 2);
        EXPECT_GE(stranger.requestCount(), 1);  // the link was followed ...
        EXPECT_EQ(withAuthorization(stranger), 0) << "the password went to another server";
    }
}

// Where the start address was redirected to is the entry's site too: its pages get the pair.
TEST_F(CrawlSafety, CredentialsFollowWhereTheStartAddressWasRedirected) {
    LocalHttpServer moved;
    moved.route("/index.htm", ok("<html><a href=\"private.htm\">p</a></html>"));
    moved.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/private.htm" && !request.header("Authorization")) return askForPassword();
        return std::nullopt;
    });
    moved.route("/private.htm", ok("<html>inside</html>"));
    server.route("/start.htm", testing::redirect(302, moved.url("/index.htm")));
    ProjectEntry& entry = addEntry(server.url("/start.htm"));
    entry.UserName = "eu";
    entry.Password = "ep";
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(withAuthorization(moved), 1);
    EXPECT_EQ(result.failed, 0);
}

// Credentials belong to an origin: scheme, host and port. A pair given for an https site never
// goes to the same host and port over plain HTTP.
TEST(CredentialSites, AreScopedBySchemeHostAndPort) {
    Project project;
    auto secure = createEntry();
    secure->Url = "https://h:8443/index.htm";
    project.Entries.append(std::move(secure));
    auto plain = createEntry();
    plain->Url = "http://h:8080/index.htm";
    project.Entries.append(std::move(plain));
    CrawlShared shared;
    shared.project = &project;
    shared.credentialSites = {{"https://moved:443"}, {}};
    const struct {
        int entry;
        const char* address;
        bool belongs;
    } cases[] = {
        {0, "https://h:8443/a.htm", true},    {0, "https://H:8443/", true},
        {0, "http://h:8443/a.htm", false},  // the TLS port, spoken plainly
        {0, "https://h/a.htm", false},        {0, "https://moved/x.htm", true},
        {0, "http://moved:443/x.htm", false}, {1, "http://h:8080/a.htm", true},
        {1, "https://h:8080/a.htm", false},   {1, "http://h/a.htm", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(credentialsBelongTo(shared, c.entry, c.address), c.belongs) << c.entry << " " << c.address;
}

// A start address that moves from https to plain HTTP takes the entry's credentials nowhere
// there: a 401 on the plain site gets none.
TEST_F(CrawlSafety, AnHttpsStartRedirectedToPlainHttpTakesNoCredentialsThere) {
    testing::TestAuthority authority;
    testing::ServerTls tls;
    tls.Certificate = authority.issue();
    LocalHttpServer secure({}, tls);
    const std::string caFile = base.file("ca.pem");
    ASSERT_TRUE(authority.writeCertificate(caFile));
    preferences.Extra.CaCertificateFile = caFile;
    server.route("/index.htm", ok("<html><a href=\"private.htm\">p</a></html>"));
    server.setHandler([](const ReceivedRequest& request) -> std::optional<Reply> {
        if (request.Target == "/private.htm" && !request.header("Authorization")) return askForPassword();
        return std::nullopt;
    });
    server.route("/private.htm", ok("<html>inside</html>"));
    secure.route("/start.htm", testing::redirect(302, server.url("/index.htm")));
    ProjectEntry& entry = addEntry(secure.url("/start.htm"));
    entry.UserName = "eu";
    entry.Password = "ep";
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_GE(requestsFor("/private.htm"), 1);
    EXPECT_EQ(withAuthorization(server), 0) << "the password went out over plain HTTP";
}

// Files nobody should find changed or added: a directory outside the base and a file in it.
class Outside {
public:
    Outside() { writeWholeFile(file(), "precious"); }
    std::string directory() const { return dir.path(); }
    std::string file() const { return dir.file("precious.txt"); }
    // Everything in the directory besides the precious file, which still holds what it held.
    bool untouched() const {
        if (readWholeFile(file()) != "precious") return false;
        int entries = 0;
        if (DIR* d = opendir(dir.path().c_str())) {
            while (dirent* e = readdir(d))
                entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
            closedir(d);
        }
        return entries == 1;
    }

private:
    TempDir dir;
};

void smallSite(LocalHttpServer& server) {
    server.route("/index.htm", ok("<html><a href=\"sub/b.htm\">B</a><a href=\"a.htm\">A</a></html>"));
    server.route("/a.htm", ok("<html>A</html>"));
    server.route("/sub/b.htm", ok("<html>B</html>"));
}

// A link planted where the crawl stores (the host directory, a path directory, the single-mode
// directory, a stored file's name) never carries a write out of the base directory.
TEST_F(CrawlSafety, NothingIsWrittenThroughALinkInTheBaseDirectory) {
    struct Case {
        const char* name;
        StorageMode mode;
        const char* link;  // relative to the base; it points at the outside directory or file
        bool toFile;
    };
    const Case cases[] = {
        {"host directory", StorageMode::SiteDirectory, "127.0.0.1", false},
        {"path directory", StorageMode::SitePathDirectories, "127.0.0.1/sub", false},
        {"single directory", StorageMode::SingleDirectory, "site", false},
        {"stored file", StorageMode::SiteDirectory, "127.0.0.1/a.htm", true},
    };
    smallSite(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        project.BaseDirectory = fresh.path();
        projectFile = fresh.file("site.krv");
        project.Mode = c.mode;
        project.Entries.clear();
        addEntry(server.url("/index.htm"));
        Outside outside;
        const std::string link = fresh.file(c.link);
        ASSERT_EQ(createDirectories(link.substr(0, link.rfind('/'))), 0);
        ASSERT_EQ(symlink((c.toFile ? outside.file() : outside.directory()).c_str(), link.c_str()), 0);
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_TRUE(outside.untouched());
        EXPECT_GT(result.failed, 0);
        EXPECT_NE(readWholeFile(fresh.file("site.log")).find("is a symbolic link inside the base directory"),
                  std::string::npos);
        struct stat info {};
        EXPECT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));  // left as the user finds it
    }
}

// The project's own files: a link at their names is replaced, its target never written.
TEST_F(CrawlSafety, TheProjectsOwnFilesNeverWriteThroughALink) {
    smallSite(server);
    addEntry(server.url("/index.htm"));
    project.ExtractEmail = 1;
    server.route("/a.htm", ok("<html>mail info@example.com</html>"));
    std::vector<std::unique_ptr<Outside>> targets;
    for (const char* name : {"site.log", "site.htm", "site.b3", "site.txt"}) {
        targets.push_back(std::make_unique<Outside>());
        ASSERT_EQ(symlink(targets.back()->file().c_str(), base.file(name).c_str()), 0);
    }
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    for (const auto& target : targets) EXPECT_TRUE(target->untouched());
    EXPECT_NE(readWholeFile(base.file("site.htm")).find("<ul>"), std::string::npos);
    EXPECT_NE(readWholeFile(base.file("site.txt")).find("info@example.com"), std::string::npos);
    EXPECT_EQ(savedTable().Records.count(), 3);
}

// The base directory the user chose may itself be a link.
TEST_F(CrawlSafety, ALinkedBaseDirectoryStaysAllowed) {
    smallSite(server);
    TempDir holder;
    const std::string linked = holder.file("linked-base");
    ASSERT_EQ(symlink(base.path().c_str(), linked.c_str()), 0);
    project.BaseDirectory = linked;
    addEntry(server.url("/index.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(readWholeFile(base.file("127.0.0.1/b.htm")), "<html>B</html>");
}

// A base directory that exists but cannot be written is named as such.
TEST_F(CrawlSafety, AReadOnlyBaseDirectorySaysItCannotBeWritten) {
    TempDir holder;
    const std::string readOnly = holder.file("ro");
    ASSERT_EQ(createDirectories(readOnly), 0);
    bool mounted = false;
    if (geteuid() == 0) {
        // Permissions do not stop root: a read-only file system does.
        mounted = mount("none", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
        if (!mounted) GTEST_SKIP() << "no read-only file system can be mounted here";
    } else {
        ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    }
    project.BaseDirectory = readOnly;
    addEntry(server.url("/index.htm"));
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
    if (mounted) umount(readOnly.c_str());
    chmod(readOnly.c_str(), 0755);
    EXPECT_EQ(result.refusal, "Cannot write in the directory " + readOnly + ".");
    EXPECT_EQ(server.requestCount(), 0);
}

// While one crawl of the project holds it, another is refused; a crawl of another project (in a
// folder of its own: tests/crawl/folder_owner_test.cpp) is not.
TEST_F(CrawlSafety, ASecondCrawlOfTheProjectIsRefused) {
    server.route("/index.htm", ok("<html>i</html>"));
    addEntry(server.url("/index.htm"));
    ProjectLock running;
    ASSERT_EQ(running.acquire(base.path(), projectFile), ProjectLock::Outcome::Held);
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
    EXPECT_NE(result.refusal.find("Another download of this project is running"), std::string::npos);
    EXPECT_EQ(server.requestCount(), 0);
    projectFile = base.file("other.krv");
    project.BaseDirectory = base.file("other");
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 1);
    running.release();
    projectFile = base.file("site.krv");
    project.BaseDirectory = base.path();
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 1);
}

// Something other than a plain file at the lock's name is refused at once, and the message names
// the lock file and what stands there, not the directory.
TEST_F(CrawlSafety, ALockFileThatIsNoPlainFileIsNamedInTheRefusal) {
    server.route("/index.htm", ok("<html>i</html>"));
    addEntry(server.url("/index.htm"));
    const std::string lock = base.file(".site.lock");
    const struct {
        const char* name;
        std::function<bool()> plant;
        const char* what;
    } cases[] = {
        {"symbolic link", [&] { return symlink("/dev/null", lock.c_str()) == 0; }, "a symbolic link"},
        {"device", [&] { return mknod(lock.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, "a device"},
        {"named pipe", [&] { return mkfifo(lock.c_str(), 0644) == 0; }, "a named pipe or a socket"},
        {"directory", [&] { return mkdir(lock.c_str(), 0755) == 0; }, "a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(lock.c_str());
        ::rmdir(lock.c_str());
        if (!c.plant()) {
            ADD_FAILURE() << "cannot plant " << c.name;  // a device needs root
            continue;
        }
        EXPECT_EQ(crawl(CrawlMode::Rebuild), 0);
        EXPECT_EQ(result.refusal, "The lock file " + lock + " is not a plain file (" + c.what +
                                      "); remove it to download this project.");
        EXPECT_EQ(server.requestCount(), 0);
    }
    ::unlink(lock.c_str());
    ::rmdir(lock.c_str());
    EXPECT_EQ(crawl(CrawlMode::Rebuild), 1);
}

// What a dead crawl of the project left is removed; what belongs to another project, or only
// looks similar, stays.
TEST_F(CrawlSafety, LeftoversOfADeadCrawlAreRemovedAndNothingElse) {
    server.route("/index.htm", ok("<html>i</html>"));
    addEntry(server.url("/index.htm"));
    const std::vector<std::string> dead = {".arvenstow-crawl-site-Ab12Cd", ".site.log.x1Y2z3",
                                           ".site.htm.QQQQQQ", ".site.b3.abcdef", "site.etag.new"};
    const std::vector<std::string> kept = {".arvenstow-crawl-other-Ab12Cd", ".site.log.keep",
                                           "site.log.abcdef", ".site.log.abc-ef"};
    ASSERT_EQ(createDirectories(base.file(dead[0])), 0);
    writeWholeFile(base.file(dead[0] + "/0.tmp"), std::string(1000, 'x'));
    ASSERT_EQ(createDirectories(base.file(kept[0])), 0);
    for (std::size_t i = 1; i < dead.size(); ++i) writeWholeFile(base.file(dead[i]), "x");
    for (std::size_t i = 1; i < kept.size(); ++i) writeWholeFile(base.file(kept[i]), "x");
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    for (const std::string& name : dead) EXPECT_FALSE(fileExists(base.file(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fileExists(base.file(name))) << name;
}

// A first crawl onto a disk that fills: the write that fails fails its address, the crawl stops
// and says why, and nothing empty passes for a stored page.
TEST_F(CrawlSafety, AFullDiskStopsTheCrawlAndNothingEmptyCountsAsStored) {
    TempDir holder;
    const std::string small = holder.file("small");
    ASSERT_EQ(createDirectories(small), 0);
    if (geteuid() != 0 || mount("none", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    std::string links;
    for (int i = 0; i < 31; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".htm";
        server.route(name, ok("<html>" + std::string(6000, 'a' + i % 26) + "</html>"));
        links += "<a href=\"" + name.substr(1) + "\">" + name + "</a>";
    }
    server.route("/index.htm", ok("<html>" + links + "</html>"));
    project.BaseDirectory = small;
    projectFile = holder.file("site.krv");
    preferences.Connections = 1;
    addEntry(server.url("/index.htm"));
    const int ran = crawl(CrawlMode::Rebuild);
    std::vector<std::string> emptyStored;
    int stored = 0;
    LinkTable table;
    const bool haveTable = loadLinkTable(table, small + "/site.b3") == 1;
    for (int i = 0; haveTable && i < table.Records.count(); ++i) {
        const LinkRecord* record = table.Records.at(i);
        if (record->Status != StatusFetched) continue;
        ++stored;
        if (fileSize(small + "/127.0.0.1/" + std::string(record->localName())) <= 0)
            emptyStored.push_back(std::string(record->localName()));
    }
    const std::int64_t indexSize = fileExists(small + "/site.htm") ? fileSize(small + "/site.htm") : -1;
    umount(small.c_str());
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(result.stop, CrawlStop::DiskFull);
    EXPECT_NE(result.summary.find("incomplete: no space left on device"), std::string::npos)
        << result.summary;
    EXPECT_LT(result.fetched, 32);
    EXPECT_GT(result.failed, 0);
    EXPECT_TRUE(emptyStored.empty()) << emptyStored.front();
    EXPECT_NE(indexSize, 0);  // no index page, or a whole one; never an empty one
    EXPECT_LE(stored, result.fetched);
}

// The free space is asked again by what the crawl received, not only by the clock: on a disk that
// fills faster than a second, the crawl still stops at the minimum, before it writes past it.
TEST_F(CrawlSafety, TheMinimumFreeSpaceStopsACrawlThatFillsTheDiskQuickly) {
    TempDir holder;
    const std::string small = holder.file("small");
    ASSERT_EQ(createDirectories(small), 0);
    if (geteuid() != 0 || mount("none", small.c_str(), "tmpfs", 0, "size=24m") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    constexpr int Images = 30;
    std::string links;
    for (int i = 0; i < Images; ++i) {
        const std::string name = "/i" + std::to_string(i) + ".gif";
        server.route(name, ok(std::string(1000000, static_cast<char>('a' + i % 26)), "image/gif"));
        links += "<img src=\"" + name.substr(1) + "\">";
    }
    server.route("/index.htm", ok("<html>" + links + "</html>"));
    project.BaseDirectory = small;
    projectFile = holder.file("site.krv");
    preferences.Connections = 1;
    preferences.MinDiskSpaceMB = 10;
    appendEntry(server.url("/index.htm"), 2, true);
    const int ran = crawl(CrawlMode::Rebuild);
    const std::int64_t freeAtEnd = freeDiskUnits(small);
    umount(small.c_str());
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(result.stop, CrawlStop::MinimumFreeSpace);
    EXPECT_LT(result.fetched, Images);
    // At most the one image under way when the space was last asked went past the minimum.
    EXPECT_GE(freeAtEnd, preferences.MinDiskSpaceMB - 1);
}

// A report that cannot be put in place (something that is no plain file at its name) makes the
// copy incomplete, and the summary names the file and why; nothing waits on a named pipe.
TEST_F(CrawlSafety, AReportThatCannotBeWrittenIsNamedAndTheCopyIsIncomplete) {
    smallSite(server);
    addEntry(server.url("/index.htm"));
    const struct {
        const char* name;
        const char* file;
        bool pipe;  // else a directory stands at the name
        const char* what;
    } cases[] = {
        {"a directory in place of the log", "site.log", false, "a directory"},
        {"a named pipe in place of the index page", "site.htm", true, "a named pipe or a socket"},
        {"a directory in place of the link table", "site.b3", false, "a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = base.file(c.file);
        ::unlink(path.c_str());
        ASSERT_EQ(c.pipe ? mkfifo(path.c_str(), 0644) : mkdir(path.c_str(), 0755), 0);
        ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
        EXPECT_EQ(result.failed, 0);
        EXPECT_EQ(result.stop, CrawlStop::ReportNotWritten);
        EXPECT_FALSE(result.aborted);
        EXPECT_NE(result.summary.find("The copy is incomplete: " + path + " could not be written (" + c.what +
                                      ")."),
                  std::string::npos)
            << result.summary;
        ASSERT_EQ(front.summaries.size(), 1u);
        EXPECT_EQ(front.summaries[0], result.summary);
        if (c.pipe)
            ::unlink(path.c_str());
        else
            ::rmdir(path.c_str());
    }
}

// A disk that fills never costs the earlier log: the new one is dropped whole when it cannot be
// written, and the old one stays as it was.
TEST_F(CrawlSafety, AFullDiskLeavesTheEarlierLogWhole) {
    TempDir holder;
    const std::string small = holder.file("small");
    ASSERT_EQ(createDirectories(small), 0);
    if (geteuid() != 0 || mount("none", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here";
    server.route("/index.htm", ok("<html><a href=\"gone.htm\">g</a><a href=\"big.htm\">b</a></html>"));
    server.route("/big.htm", ok("<html>small</html>"));
    project.BaseDirectory = small;
    projectFile = holder.file("site.krv");
    preferences.Connections = 1;
    addEntry(server.url("/index.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string earlier = readWholeFile(small + "/site.log");
    ASSERT_NE(earlier.find("Failed: " + server.url("/gone.htm")), std::string::npos) << earlier;
    // Fill what is left, then crawl again into the full disk.
    {
        const std::string filler = small + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    server.route("/big.htm", ok("<html>" + std::string(300 * 1024, 'b') + "</html>"));
    const int ran = crawl(CrawlMode::Rebuild);
    const std::string after = readWholeFile(small + "/site.log");
    umount(small.c_str());
    ASSERT_EQ(ran, 1);
    EXPECT_EQ(result.stop, CrawlStop::DiskFull) << result.summary;
    EXPECT_EQ(after, earlier);
}

// A link whose address cannot be put in a request (a NUL, a line break once decoded) is never
// fetched, so it must not point at a local file that is never written: it keeps its web address.
TEST_F(CrawlSafety, ALinkThatCannotBeRequestedPointsAtTheWeb) {
    static const char page[] = "<html><img src=\"i\0.gif\"><img src=\"ok.gif\"></html>";
    server.route("/index.htm", ok(std::string(page, sizeof page - 1)));
    server.route("/ok.gif", ok(testing::Gif, "image/gif"));
    addEntry(server.url("/index.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string stored = readWholeFile(base.file("127.0.0.1/index.htm"));
    EXPECT_NE(stored.find("src=\"ok.gif\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("src=\"" + server.url("/i")), std::string::npos) << stored;
    EXPECT_EQ(stored.find("src=\"i_.gif\""), std::string::npos) << stored;
    EXPECT_EQ(result.failed, 0);  // never asked for
}

// Past the scan bound (the address limit) links are no longer followed: the copy says it is
// incomplete, even though every queued address was fetched.
TEST_F(CrawlSafety, TheScanBoundIsNamedAsALimitReached) {
    std::string links = "<a href=\"deeper.htm\">d</a>";
    for (int i = 0; i < 99; ++i) links += "<a href=\"n" + std::to_string(i) + "\">x</a>";
    // The start page and its 100 links are all recorded and queued; the next page finds the
    // crawl at its limit.
    preferences.Extra.MaxAddresses = 101;
    server.route("/index.htm", ok("<html>" + links + "</html>"));
    server.route("/deeper.htm", ok("<html><a href=\"never.htm\">never</a></html>"));
    addEntry(server.url("/index.htm"));
    preferences.Connections = 8;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(requestsFor("/never.htm"), 0);
    EXPECT_EQ(result.stop, CrawlStop::LimitReached);
    EXPECT_FALSE(result.aborted);  // the queued addresses were all fetched
    EXPECT_EQ(result.processed, 101);
    EXPECT_NE(result.summary.find("a limit was reached (max-addresses, 101 addresses)"), std::string::npos)
        << result.summary;
}

// An address with control bytes cannot forge a log line or drive a terminal: they are escaped.
TEST_F(CrawlSafety, ControlBytesOfAnAddressAreEscapedInTheLogAndTheIndexPage) {
    server.route("/index.htm", ok("<html><a href=\"a\x1b[2Jb.htm\">a</a>"
                                  "<a href=\"c\r\nFailed: http://forged/\r\nd.htm\">c</a></html>"));
    ProjectEntry& entry = addEntry(server.url("/index.htm"));
    entry.Description = "Home\x1b[31m\rred";
    // An address that cannot even be asked for is still logged as it was given.
    addEntry(server.url("/x\r\nFailed: http://forged/\r\ny.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::string log = readWholeFile(base.file("site.log"));
    EXPECT_NE(log.find("a%1B[2Jb.htm"), std::string::npos) << log;
    EXPECT_NE(log.find("x%0D%0AFailed: http://forged/%0D%0Ay.htm"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nFailed: http://forged/"), std::string::npos) << log;
    for (const char c : log) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << int(c);
    const std::string index = readWholeFile(base.file("site.htm"));
    EXPECT_NE(index.find("Home%1B[31m%0Dred"), std::string::npos) << index;
}

// A server that sends one byte well inside every time-out would hold the fetch for minutes; the
// ceiling on one fetch's whole time ends it, and the log says why.
TEST_F(CrawlSafety, TheCeilingOnAFetchsWholeTimeEndsATrickle) {
    Reply trickle = ok("<html>" + std::string(2000, 't') + "</html>");
    trickle.PieceBytes = 1;
    trickle.PieceDelayMs = 100;
    server.route("/slow.htm", trickle);
    server.route("/index.htm", ok("<html><a href=\"slow.htm\">slow</a></html>"));
    addEntry(server.url("/index.htm"));
    preferences.Extra.MaxFetchSeconds = 1;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    EXPECT_EQ(result.fetched, 1);
    EXPECT_EQ(result.failed, 1);
    EXPECT_NE(readWholeFile(base.file("site.log"))
                  .find(server.url("/slow.htm") + " (one fetch took longer than the time allowed)"),
              std::string::npos);
}

// A 304 for a stored copy vouches for it now: the copy takes the present time, so the next
// update does not take it for old and ask again.
TEST_F(CrawlSafety, ANotModifiedAnswerRenewsTheCopysTime) {
    server.route("/index.htm", ok("<html><a href=\"p.gif\">p</a><a href=\"a.htm\">a</a></html>"));
    server.route("/a.htm", ok("<html>A</html>"));
    server.route("/p.gif", ok(testing::Gif, "image/gif"));
    addEntry(server.url("/index.htm"));
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    const std::time_t longAgo = std::time(nullptr) - 30 * 86400;
    for (const char* name : {"/a.htm", "/p.gif"})
        ASSERT_TRUE(setFileTime(localStampFromTime(longAgo), hostDir() + name));
    server.route("/a.htm", testing::status(304));
    server.route("/p.gif", testing::status(304));
    project.DaysUpdate = 7;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.failed, 0);
    for (const char* name : {"/a.htm", "/p.gif"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(stat((hostDir() + name).c_str(), &info), 0);
        EXPECT_GT(info.st_mtime, longAgo + 29 * 86400);
    }
    EXPECT_EQ(readWholeFile(hostDir() + "/p.gif"), testing::Gif);
    server.clearLog();
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(requestsFor("/a.htm") + requestsFor("/p.gif"), 0);  // recent now
}

// An address that fails again, with only its failure page stored, is offered for removal as on
// its first failure; a real copy an earlier crawl stored is not.
TEST_F(CrawlSafety, AFailureAgainOverItsFailurePageIsOfferedForRemoval) {
    server.route("/index.htm", ok("<html><a href=\"gone.htm\">g</a></html>"));
    addEntry(server.url("/index.htm"));
    project.RemoveUnused = 1;
    answer = false;
    ASSERT_EQ(crawl(CrawlMode::Rebuild), 1);
    ASSERT_TRUE(fileExists(hostDir() + "/gone.htm"));  // the failure page
    for (const CrawlMode mode : {CrawlMode::Rebuild, CrawlMode::Update}) {
        answer = false;
        ASSERT_EQ(crawl(mode), 1);
        ASSERT_EQ(front.questions.size(), 1u) << "the repeated failure was not offered for removal";
    }
    answer = true;
    ASSERT_EQ(crawl(CrawlMode::Update), 1);
    EXPECT_EQ(result.removed, 1);
    EXPECT_FALSE(fileExists(hostDir() + "/gone.htm"));
}

}  // namespace
}  // namespace arv
