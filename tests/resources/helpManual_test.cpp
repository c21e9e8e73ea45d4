// The manual beside the program: present under the name Help opens, and every link in it leads
// somewhere (an anchor of the page or a file beside it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

std::string manualText() {
    std::ifstream in(VELMORA_HELP_FILE, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HelpManual, SitsBesideTheProgramAndHasNoDeadLinks) {
    const std::string html = manualText();
    ASSERT_FALSE(html.empty()) << VELMORA_HELP_FILE;
    std::set<std::string> anchors{""};
    const std::regex id(R"re(\bid="([^"]*)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it)
        anchors.insert((*it)[1]);
    const std::regex href(R"re(\bhref="([^"]*)")re");
    int links = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        ++links;
        if (target.rfind('#', 0) == 0) {
            EXPECT_TRUE(anchors.count(target.substr(1))) << "dead anchor " << target;
        } else {
            EXPECT_EQ(target.find("://"), std::string::npos) << "the manual works offline: " << target;
            const std::string file = target.substr(0, target.find('#'));
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VELMORA_HELP_FILE).parent_path() / file))
                << "dead link " << target;
        }
    }
    EXPECT_GT(links, 0);
    // The manual is of this version of the program.
    EXPECT_NE(html.find("Velmora V1.00 (Build 1)"), std::string::npos);
}

}  // namespace
