// The web of the search pipeline's benchmarks: 2 engines of 10 result pages
// each, every result page listing documents of its own and "Next", every
// document 300 words of a small vocabulary; and the search that asks both
// engines for "apple" through the web's proxy with 8 connections.
#pragma once

#include <fstream>
#include <string>

#include "foundation/net/loopback_web.h"

namespace pipeweb {

// Job and BuildWeb both count up to this, so each engine named in the specification has a host in
// the web. In total the web holds 2 * 10 = 20 result pages and 20 * docs_per_page documents.
inline constexpr int kEngines = 2;
inline constexpr int kResultPages = 10;
inline constexpr int kConnections = 8;

// Binary mode keeps each "\n" as a single byte on Windows too. An existing file is replaced, but a
// missing directory is not made.
inline void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Engine e's page p lists `docs_per_page` documents of its own.
inline void BuildWeb(web::LoopbackWeb* w, int docs_per_page) {
    const char* const words[] = {"apple",  "pie",   "crust",  "orchard",  "cider",
                                 "baking", "sugar", "butter", "cinnamon", "harvest"};
    // Runs on across pages and engines, so no two documents share a URL. With 10 documents a page,
    // engine 0 lists 0 to 99 and engine 1 starts at 100.
    int doc = 0;
    for (int e = 0; e < kEngines; ++e) {
        const std::string host = "http://engine" + std::to_string(e) + ".test";
        for (int p = 1; p <= kResultPages; ++p) {
            std::string page = "<html><body><ol>";
            for (int d = 0; d < docs_per_page; ++d, ++doc) {
                const std::string url = "http://site" + std::to_string(doc % 7) + ".test/doc" +
                                        std::to_string(doc) + ".html";
                std::string body = "<html><head><title>Document " + std::to_string(doc) +
                                   "</title></head><body><p>";
                // 7 and 10 share no factor, so any ten words in a row use the whole vocabulary
                // once, and 300 words hold "apple" 30 times whatever the document. The number only
                // shifts the start: document 0 begins "apple butter cider", document 3 begins
                // "orchard".
                for (int i = 0; i < 300; ++i)
                    body += std::string(words[(i * 7 + doc) % 10]) + " ";
                w->AddHtml(url, body + "</p></body></html>");
                page += "<li><a href=\"" + url + "\">Document " + std::to_string(doc) + "</a></li>";
            }
            // The tenth page has no link, which ends the chain. The href is escaped for HTML;
            // decoded, page 1's link is /s?q=apple&p=2, exactly the address registered below.
            if (p < kResultPages)
                page += "<a href=\"/s?q=apple&amp;p=" + std::to_string(p + 1) + "\">Next</a>";
            // Page 1 has no p parameter because its address must equal what the Action line in Job
            // gives for the query "apple".
            w->AddHtml(host + "/s?q=apple" + (p == 1 ? "" : "&p=" + std::to_string(p)),
                       page + "</ol></body></html>");
        }
    }
}

// The search's specification, whose engines go into dir/engine2.une; the
// web listens at `port`.
inline std::string Job(int port, const std::string& dir) {
    std::string engines;
    std::string list = "Local|0\n";
    for (int e = 0; e < kEngines; ++e) {
        const std::string name = "Engine" + std::to_string(e);
        list += name + "|1\n";
        // "Next" under AdditionalTextList has to match the link text BuildWeb writes, and the
        // section name has to match the entry in the engine list.
        engines += "[" + name + "]\nEngineName=" + name + "\nSubName=\nCategory=\nEND\n" +
                   "WebPage=http://engine" + std::to_string(e) + ".test/\n" +
                   "Action=http://engine" + std::to_string(e) + ".test/s?q=%QUERY_STRING%\n" +
                   "MethodType=0\nBoolean=AND,OR,(),NOT,,\",*\nAdditionalUrlList=\nEND\n" +
                   "AdditionalTextList=\nNext\nEND\nSiteUrlFilters=\nEND\nSiteTextFilters=\nEND\n" +
                   "UserName=\nPassword=\nDescription=\nEND\n";
    }
    Write(dir + "/engine2.une",
          "[Local]\nEngineName=Local\nSubName=\nCategory=\nEND\nWebPage=\nAction=local=x.%QUERY_"
          "STRING%\n"
          "MethodType=0\nBoolean=AND,OR,(),NOT,,\",*\nAdditionalUrlList=\nEND\nAdditionalTextList="
          "\nEND\n"
          "SiteUrlFilters=\nEND\nSiteTextFilters=\nEND\nUserName=\nPassword=\nDescription=\nEND\n" +
              engines);
    // The body must end with a line break, or END would join its last line. An empty body gives
    // the heading directly followed by END.
    const auto section = [](const char* name, const std::string& body) {
        return std::string("[") + name + "]\n" + body + "END\n\n";
    };
    // The .test hosts have no public address, so the proxy entries are what lead every request to
    // the loopback web at `port`.
    return section("User Query Strings", "apple\n") + section("Query Strings", "") +
           section("Engine List", list) + section("Engine Groups", "") +
           section("Filter Domain List", "") + section("Filter Domain Group List", "") +
           section("Weighted Terms", "") + section("Exclude List", "") +
           section("Exclude Words Group", "") + section("Weight Values", "") +
           section("Limit Values", "DownloadPageLimit|1000\n") + section("Filter Values", "") +
           section("Network Values",
                   "NetworkTimeout|30\nMaxConnections|" + std::to_string(kConnections) +
                       "\nUseProxy|1\nPortNumber|" + std::to_string(port) + "\n") +
           section("Network Strings", "ProxyServer|127.0.0.1\n") +
           section("Application Values", "") + section("Application Strings", "") +
           section("Relevance Feedback Document Numbers", "");
}

}  // namespace pipeweb
