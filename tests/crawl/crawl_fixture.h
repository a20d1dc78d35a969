// The fixture of the whole-crawl tests: a temporary base directory, a site served on 127.0.0.1, a
// project and preferences set for short, quick crawls, and the scripted front end. Tests add
// entries, run crawls and look at what the crawl left in the base directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "crawl/engine/crawl_run.h"
#include "crawl/store/link_table.h"
#include "fake_front_end.h"
#include "net/network.h"
#include "project/preferences.h"
#include "project/project.h"
#include "testing/local_http_server.h"
#include "testing/temp_dir.h"

namespace arv::testing {

// A one-pixel GIF.
inline const std::string Gif = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);

class CrawlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        project.BaseDirectory = base.path();
        project.Mode = StorageMode::SiteDirectory;
        project.DaysUpdate = 10;
        setDefaultPreferences(preferences);
        preferences.Connections = 3;
        preferences.TimeOutSeconds = 5;
        preferences.MinDiskSpaceMB = 0;
        preferences.UseProxy = 0;
        preferences.UserName.clear();
        preferences.Password.clear();
        projectFile = base.file("site.krv");
    }
    void TearDown() override { setAbort(false); }

    ProjectEntry& appendEntry(const std::string& url, int levels, bool images) {
        auto entry = createEntry();
        entry->Url = url;
        entry->MaxLevel = static_cast<std::uint8_t>(levels);
        entry->IncludeImages = images ? 1 : 0;
        ProjectEntry& ref = *entry;
        project.Entries.append(std::move(entry));
        return ref;
    }

    // A crawl through the scripted front end (answering with `answer`, pumping through `onPump`),
    // or through the front end given.
    int crawl(CrawlMode mode, CrawlFrontEnd* frontEnd = nullptr) {
        front = FakeFrontEnd{};
        front.answer = answer;
        front.onPump = onPump;
        result = CrawlResult{};
        return runCrawl(project, preferences, projectFile, mode, frontEnd ? *frontEnd : front, &result);
    }

    int requestsFor(const std::string& target) const {
        int n = 0;
        for (const auto& request : server.requests()) n += request.Target == target;
        return n;
    }
    // Requests for anything but robots.txt, which a crawl asks for first at every host, and the
    // /sitemap.xml it asks for at every entry's host whose robots.txt names no sitemap.
    int pageRequests() const {
        return server.requestCount() - requestsFor("/robots.txt") - requestsFor("/sitemap.xml");
    }
    std::string hostDir() const { return base.file("127.0.0.1"); }
    LinkTable savedTable() const {
        LinkTable table;
        EXPECT_EQ(loadLinkTable(table, base.file("site.b3")), 1);
        return table;
    }

    TempDir base;
    LocalHttpServer server;
    Project project;
    Preferences preferences;
    std::string projectFile;
    FakeFrontEnd front;
    bool answer = false;
    std::function<void(CrawlControl&, FakeFrontEnd&)> onPump;
    CrawlResult result;
};

}  // namespace arv::testing
