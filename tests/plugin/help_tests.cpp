// The help file: built as a compiled HTML help file holding every page of its sources, and
// explaining every message the plug-in can show (each text the code hands to AVAlertNote or
// SetErrorText appears as a term of the messages page).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const fs::path kHelpSources = fs::path(TESSIVA_SOURCE_DIR) / "plugin/resources/help";

// The pages the help project lists.
std::set<std::string> ProjectPages() {
  std::set<std::string> pages;
  std::string project = ReadFile(kHelpSources / "Tessiva.hhp");
  size_t files = project.find("[FILES]");
  std::string line;
  std::istringstream lines(files == std::string::npos ? std::string() : project.substr(files + 7));
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '[') break;
    pages.insert(line);
  }
  return pages;
}

TEST(HelpFile, CompiledHelpHoldsEveryPageOfItsSources) {
  std::set<std::string> pages = ProjectPages();
  ASSERT_FALSE(pages.empty()) << "the help project lists no pages";
  std::string chm = ReadFile(TESSIVA_HELP_FILE);
  ASSERT_GE(chm.size(), 4u) << TESSIVA_HELP_FILE << " is missing or empty";
  EXPECT_EQ(chm.substr(0, 4), "ITSF") << "Tessiva.chm is not a compiled HTML help file";
  for (const std::string& page : pages) {
    EXPECT_TRUE(fs::exists(kHelpSources / page)) << page << " is listed but has no source";
    // The file directory of a compiled help file names each page by its path.
    EXPECT_NE(chm.find("/" + page), std::string::npos) << page << " is not in Tessiva.chm";
  }
  EXPECT_NE(chm.find("/#SYSTEM"), std::string::npos) << "Tessiva.chm has no system file";
}

// The string literals that directly follow `opening` (e.g. `AVAlertNote("`) in `text`.
std::vector<std::string> LiteralsAfter(const std::string& text, const std::string& opening) {
  std::vector<std::string> literals;
  for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
    std::string literal;
    size_t i = at + opening.size();
    while (i < text.size() && text[i] != '"') {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      literal += text[i++];
    }
    literals.push_back(literal);
  }
  return literals;
}

// The texts the code shows: literal arguments of AVAlertNote and SetErrorText, and the version
// gate's text as filled in for its one caller.
std::set<std::string> MessagesInCode() {
  std::set<std::string> messages;
  for (const char* folder : {"plugin", "model", "output"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(TESSIVA_SOURCE_DIR) / folder)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp") continue;
      std::string text = ReadFile(entry.path());
      for (const char* call : {"AVAlertNote(\"", "SetErrorText(\""}) {
        for (const std::string& literal : LiteralsAfter(text, call)) messages.insert(literal);
      }
      for (std::string format : LiteralsAfter(text, "Format(\"This plug-in ")) {
        format = "This plug-in " + format;
        size_t placeholder = format.find("%s");
        if (placeholder != std::string::npos) format.replace(placeholder, 2, "Acrobat 9");
        messages.insert(format);
      }
    }
  }
  return messages;
}

TEST(HelpFile, ExplainsEveryMessageThePluginCanShow) {
  std::set<std::string> messages = MessagesInCode();
  ASSERT_GE(messages.size(), 15u) << "the messages of the code were not found";
  EXPECT_TRUE(messages.count("This plug-in is designed to work with Acrobat 9 only"))
      << "the version gate's message was not found in the code";
  std::string page = ReadFile(kHelpSources / "messages.html");
  for (const std::string& message : messages) {
    EXPECT_NE(page.find("<dt>" + message + "</dt>"), std::string::npos)
        << "messages.html does not explain \"" << message << "\"";
  }
}

}  // namespace
