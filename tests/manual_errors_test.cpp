// The error tables of the DOS users' manual (packaging/memtap.txt, its
// English and its German part) and of docs/dos.md against the program's own
// texts: every error number with its message in both languages, so that a
// new error or a changed text that misses a manual fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pci/pci_access.h"
#include "platform/errors.h"
#include "platform/linux/linux_console.h"
#include "platform/program_text.h"

namespace {

std::string read_file(const std::string& name) {
    std::ifstream in(std::string(MEMTAP_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs of blanks and line ends as one blank: the manual wraps long messages.
std::string one_line(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\r';
        if (blank && (out.empty() || out.back() == ' ')) {
            continue;
        }
        out += blank ? ' ' : c;
    }
    return out;
}

// The text of the section headed `heading` (a line, then a line of dashes),
// up to the next such heading.
std::string section(const std::string& text, const std::string& heading) {
    size_t start = text.find("\n" + heading + "\n-");
    if (start == std::string::npos) {
        return "";
    }
    start = text.find('\n', start + heading.size() + 2);
    size_t end = text.find("\n-", start + 1);
    end = end == std::string::npos ? text.size() : text.rfind('\n', end - 1);
    return text.substr(start, end - start);
}

// The program's text as the manual writes it: UTF-8, n for the range's
// number, aa for its type, ... for a size or a count, no blank at the end
// (20's detail follows).
std::string as_in_manual(const char* text) {
    std::string out;
    for (char c : cp437_to_utf8(std::string(text))) {
        out += c == '#' ? "n" : c == '@' ? "aa" : c == '$' || c == '%' ? "..." : std::string(1, c);
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

struct Entry {
    int code;
    std::string english;
    std::string german;
};

// The program's texts are packed (platform/program_text.h).
std::string expanded(const char* text) {
    char chars[256];
    return std::string(chars, expand_text(text, chars, sizeof chars));
}

// Every text the program ends with: the table, error 10's text when no
// range is free, and the missing host bridge's German line (status 3).
std::vector<Entry> program_texts() {
    std::vector<Entry> entries;
    for (uint8_t code = 1; error_text(code, false) != nullptr; ++code) {
        if (*error_text(code, false) != 0) { // an empty text: a number not used
            entries.push_back(
                {code, expanded(error_text(code, false)), expanded(error_text(code, true))});
        }
    }
    entries.push_back(
        {FIRMWARE_RANGE, expanded(no_free_range_text(false)), expanded(no_free_range_text(true))});
    entries.push_back({3, HOST_BRIDGE_MISSING, HOST_BRIDGE_MISSING});
    return entries;
}

TEST(ManualErrors, TheDosManualListsEveryErrorInBothLanguages) {
    std::string manual = read_file("packaging/memtap.txt");
    std::string english =
        one_line(section(manual, "Error messages and exit statuses (ERRORLEVEL)"));
    std::string german = one_line(section(manual, "Fehlermeldungen und R\xC3\xBC"
                                                  "ckgabewerte (ERRORLEVEL)"));
    ASSERT_FALSE(english.empty());
    ASSERT_FALSE(german.empty());
    for (const Entry& e : program_texts()) {
        // Appended piece by piece: GCC 12's -Wrestrict misreads " " + to_string at -O3.
        std::string number(1, ' ');
        number += std::to_string(e.code);
        number += ' ';
        EXPECT_NE(english.find(number + as_in_manual(e.english.c_str())), std::string::npos)
            << "MEMTAP.TXT has no '" << e.code << "  " << as_in_manual(e.english.c_str()) << "'";
        EXPECT_NE(german.find(number + as_in_manual(e.german.c_str())), std::string::npos)
            << "MEMTAP.TXT's German part has no '" << e.code << "  "
            << as_in_manual(e.german.c_str()) << "'";
    }
}

TEST(ManualErrors, DosMdListsEveryErrorInBothLanguages) {
    std::istringstream page(read_file("docs/dos.md"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(page, line);) {
        rows.push_back(line);
    }
    for (const Entry& e : program_texts()) {
        std::string english = cp437_to_utf8(std::string(e.english));
        std::string german = cp437_to_utf8(std::string(e.german));
        while (english.back() == ' ') { // 20: the kernel's words follow
            english.pop_back();
            german.pop_back();
        }
        std::string row = "| " + std::to_string(e.code) + " | " + english;
        bool found = false;
        for (const std::string& line : rows) {
            found = found || (line.compare(0, row.size(), row) == 0 &&
                              line.find(" | " + german) != std::string::npos);
        }
        EXPECT_TRUE(found) << "docs/dos.md has no row '" << row << " | " << german << "'";
    }
}

} // namespace
