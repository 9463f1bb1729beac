// The state file: what it holds, how strictly it is read, and that a bad or
// failing file is never changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/state_store.h"
#include "platform/sim/state_format.h"
#include "support/golden.h"
#include "support/test_machine.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Binary mode gives the bytes unchanged. A file that cannot be opened gives an empty string and no
// error, so such a failure shows up only in the caller's comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates what was there and follows a symbolic link, so it writes to the link's target. A
// failed write is not reported here; the checks that read the file afterwards show it.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Gives each test a folder of its own under /tmp and runs memtap there as a child process. Tests
// use it in two ways: they call the state_file functions in this process, or they run the real
// binary and judge its exit status, its standard error and what it left in the folder.
class StateFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/memtap-state-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder / "machine.json";
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have taken permissions away, and without them the folder could not be
        // emptied. The error_code overloads do not throw, so trouble while cleaning up does not
        // turn a passed test into a failed one.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    // Runs the memtap binary on `path` with `args`; gives the exit status and
    // its standard error.
    int memtap(const std::string& args, std::string& errors) {
        // The path is in single quotes for the shell, but `args` is not: it may hold several
        // words, such as "--reset V", which the shell splits.
        return memtap_in("", "--state='" + path.string() + "' " + args, errors);
    }
    // The same with `environment` (NAME=VALUE ...) and `args` alone, its
    // standard error kept outside the folder.
    int memtap_in(const std::string& environment, const std::string& args, std::string& errors) {
        // A sibling of the folder, such as /tmp/memtap-state-test-ab12cd.stderr. Inside the folder
        // it would show up in listing() and spoil the checks that memtap created nothing.
        fs::path error_file = folder.string() + ".stderr";
        // With `environment` empty, env simply runs the binary. Because the text goes straight
        // after env, it may also hold env's own options, such as "-u NAME". Input comes from
        // /dev/null, so a run cannot wait for the terminal.
        std::string command = "env " + environment + " " + MEMTAP_BINARY + " " + args +
                              " </dev/null >/dev/null 2>'" + error_file.string() + "'";
        // system gives a wait status and not the exit code: on Linux an exit with 65 arrives as 65
        // * 256 = 16640, which WEXITSTATUS turns back into 65. Anything but a normal exit becomes
        // -1, which no exit code from 0 to 255 can equal.
        int status = std::system(command.c_str());
        errors = read_file(error_file);
        fs::remove(error_file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The names in the folder and below, sorted (a file's size after it).
    std::vector<std::string> listing() {
        // Meant for comparing two calls, one before and one after a run. Directory order is
        // unspecified, hence the sorting; the size makes a file show up that kept its name but
        // changed its length.
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            std::string name = fs::relative(entry.path(), folder).string();
            // is_regular_file follows links, so a link to a file would pass the first test. The
            // second keeps links as bare names, without the size of their target.
            if (entry.is_regular_file() && !entry.is_symlink()) {
                name += " " + std::to_string(entry.file_size());
            }
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Made by SetUp and removed with all its contents by TearDown; a test with several cases may
    // empty or recreate it in between.
    fs::path folder;
    // SetUp picks this name but does not create the file, so a test that writes nothing first
    // starts with the state file missing.
    fs::path path;
};

// A machine with something changed in every part of the state.
SimMachine changed_machine() {
    // Each value has to be one the loader accepts, since the tests load this machine back.
    // Starting from reset keeps everything not named here at its reset value, which lets the tests
    // tell changed entries from unchanged ones.
    SimMachine machine = fresh_machine();
    // Sets bits 30 (CD) and 29 (NW) together. NW alone would be refused on loading, as the case
    // with 20000010 in DAMAGED shows.
    machine.cr0 = 0x60000010;
    machine.cr3 = 0x00001000;
    // Bit 1 of the x86 FLAGS reads as one at all times, so this is the register with everything
    // else clear, the interrupt flag (bit 9) included.
    machine.flags = 0x0002;
    machine.msrs[0x202] = 0x00000000E0000001ull; // MTRRphysBase1: E0000000h, WC
    // In 36 address bits the mask for 4 MB is 1000000000h - 400000h = FFFC00000h; adding bit 11
    // (800h), the valid bit, gives FFFC00800h.
    machine.msrs[0x203] = 0x0000000FFFC00800ull; // MTRRphysMask1: 4 MB, valid
    machine.msrs[0x1E0] = 0x0000000000000001ull;
    machine.pic_mask = 0x12;
    machine.cyrix_index = 0xC3;
    machine.cyrix_registers[0xC3] = 0x10;
    // FFh is the last of the 256 registers, so the very end of the 512-digit string in the file is
    // exercised too.
    machine.cyrix_registers[0xFF] = 0xA5;
    // The offset comes first here and the segment second; the file writes them the other way
    // round, as 0FFF:0DD0.
    machine.vectors[0x0D] = {0x0DD0, SIM_PROGRAM_SEGMENT};
    // Natoma register 53h: the chipset switches are writable bits.
    SimPciFunction& bridge = machine.pci.front();
    // Takes 55h in the writable bits and keeps the old value in the others, because the loader
    // refuses a file that differs in read-only bits. Were the mask F0h and the old value 0Ch, the
    // result would be 0Ch | 50h = 5Ch.
    bridge.config[0x53] = static_cast<uint8_t>((bridge.config[0x53] & ~bridge.writable[0x53]) |
                                               (0x55 & bridge.writable[0x53]));
    return machine;
}

TEST(StateText, ChangedMachineComesBackAsItWas) {
    SimMachine machine = changed_machine();
    std::string text = state_file_text(machine);

    // Starts as a plain SimMachine and not as a fresh_machine(), so the comparisons below do not
    // lean on a machine that was already set up.
    SimMachine loaded;
    std::string problem;
    // An ASSERT, since the checks after it look into `loaded`, which means nothing if the text was
    // refused.
    ASSERT_TRUE(state_from_text(text, loaded, problem)) << problem;
    EXPECT_TRUE(loaded.same_state(machine));
    EXPECT_EQ(state_file_text(loaded), text); // the same state gives the same bytes
    // The writable masks come from the profile, not from the file.
    EXPECT_EQ(std::memcmp(loaded.pci.front().writable, machine.pci.front().writable, 256), 0);
}

TEST(StateText, StoresOnlyTheVectorsThatDifferFromReset) {
    Json file = Json::parse(state_file_text(changed_machine()));
    // The key is the vector number in two hex digits and the value is SSSS:OOOO. Comparing the
    // whole object also proves that no unchanged vector slipped in.
    EXPECT_EQ(file["vectors"], Json::parse(R"({"0D": "0FFF:0DD0"})"));
    // At reset the field is still there, as an empty object. Were it left out, the lookup would
    // give null, which does not equal Json::object().
    EXPECT_EQ(Json::parse(state_file_text(fresh_machine()))["vectors"], Json::object());
}

TEST(StateText, EveryProfileAndProcessorRoundTripsFromReset) {
    // Profiles are tried with one processor and processors with one profile, so the number of
    // machines is the sum of the two lists and not their product. A new entry in either list is
    // covered without a change here.
    std::vector<SimMachine> machines;
    for (const SimProfile& profile : sim_profiles()) {
        machines.push_back(fresh_machine(profile.name, "ppro"));
    }
    for (const SimProcessorModel& model : sim_processor_models()) {
        machines.push_back(fresh_machine("natoma", model.name));
    }
    for (const SimMachine& machine : machines) {
        SimMachine loaded;
        std::string problem;
        // EXPECT and not ASSERT, so one machine that fails does not hide the result of those after
        // it; the message names the profile and processor.
        EXPECT_TRUE(state_from_text(state_file_text(machine), loaded, problem))
            << machine.profile << "/" << machine.cpu << ": " << problem;
        EXPECT_TRUE(loaded.same_state(machine)) << machine.profile << "/" << machine.cpu;
    }
}

TEST(StateText, StateLeftByTheProgramIsAccepted) {
    // Whatever the commands can do to the machine must load again: memory
    // types, a size probe, chipset switches, fast strings.
    for (const char* profile : {"natoma", "orion"}) {
        // run_params works on the machine handed to it, so the state saved further down is the one
        // these commands left behind.
        SimMachine machine = fresh_machine(profile);
        Outcome outcome =
            run_params(machine, {"E0000000,4M", "2/F0000000,1M:UC", "V:WC", "C0000,8K:WP", "P",
                                 "FRAME", "S12", "R3", "Moff", "P"});
        // Ends the whole test: the state of a run that crashed half way says nothing about what
        // complete commands leave.
        ASSERT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
        SimMachine loaded;
        std::string problem;
        EXPECT_TRUE(state_from_text(state_file_text(machine), loaded, problem))
            << profile << ": " << problem;
        EXPECT_TRUE(loaded.same_state(machine)) << profile;
    }
}

// The saved file of every profile at reset, of the processors whose state
// differs in kind (no MSRs, another register set, an extra MSR, Cyrix
// configuration registers), and of machines the commands changed: byte for
// byte as tests/golden/state/ holds it, and each file loads back into the
// machine it came from.
TEST(StateText, SavedFilesAreAsTheGoldenOnes) {
    // The name of each pair becomes the name of its golden file, so names must differ. The
    // prefixes "cpu-" and "commands-" keep processors and command runs apart from the bare profile
    // names. A new profile needs a golden file of its own.
    std::vector<std::pair<std::string, SimMachine>> machines;
    for (const SimProfile& profile : sim_profiles()) {
        machines.emplace_back(profile.name, fresh_machine(profile.name, "ppro"));
    }
    for (const char* cpu : {"pentium", "pentium2", "ibm-nocpuid", "cyrix-6x86"}) {
        machines.emplace_back(std::string("cpu-") + cpu, fresh_machine("natoma", cpu));
    }
    machines.emplace_back("changed", changed_machine());
    for (const char* profile : {"natoma", "orion"}) {
        SimMachine machine = fresh_machine(profile);
        run_params(machine, {"E0000000,4M", "2/F0000000,1M:UC", "V:WC", "C0000,8K:WP", "P", "FRAME",
                             "S12", "R3", "Moff"});
        // Stores a copy of the machine, so this has to come after run_params; earlier it would
        // store the reset state.
        machines.emplace_back(std::string("commands-") + profile, machine);
    }
    for (const auto& [name, machine] : machines) {
        SCOPED_TRACE(name);
        // The same text is compared with the golden file and then loaded. When both checks pass,
        // the golden file itself is known to load into this machine.
        std::string text = state_file_text(machine);
        compare_with_golden("state/" + name + ".json", text);
        SimMachine loaded;
        std::string problem;
        EXPECT_TRUE(state_from_text(text, loaded, problem)) << problem;
        EXPECT_TRUE(loaded.same_state(machine));
    }
}

// Files that memtap does not write but has always read: escapes, a UTF-8
// byte order mark, unsorted registers, register and vector numbers in lower
// case or without their leading zeros.
TEST(StateText, UnusualButValidTextsReadAsBefore) {
    std::string plain = state_file_text(changed_machine());
    // Edits a copy of `plain`, so the cases do not build on one another. The EXPECT catches a case
    // whose search text no longer occurs because the file's layout has changed.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = plain;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The text with the line that starts with `line` put before the one that
    // starts with `before`.
    auto moved_first = [&](const std::string& line, const std::string& before) {
        // The line moves with its newline and its comma, so it must not be the last entry of its
        // object, which has no comma. The place to insert is looked up after the erase, since
        // erasing shifts the text behind it.
        std::string text = plain;
        size_t at = text.find(line);
        size_t end = text.find('\n', at) + 1;
        std::string moved = text.substr(at, end - at);
        text.erase(at, end - at);
        return text.insert(text.find(before), moved);
    };
    // Each text must give the very machine that `plain` describes. 0061h is the letter a, so the
    // escaped profile reads natoma; "fe" stands for 000000FE and "d" for 0D; moving 000001E0 in
    // front of 000000FE breaks the rising order of the registers.
    const std::pair<const char*, std::string> texts[] = {
        {"escapes", with("\"natoma\"", "\"n\\u0061toma\"")},
        {"byte order mark", "\xEF\xBB\xBF" + plain},
        {"msrs unsorted", moved_first("    \"000001E0\": ", "    \"000000FE\": ")},
        {"msr in lower case, short", with("\"000000FE\": ", "\"fe\": ")},
        {"vector in lower case, short", with("\"0D\": ", "\"d\": ")},
    };
    for (const auto& [name, text] : texts) {
        SimMachine loaded;
        std::string problem;
        EXPECT_TRUE(state_from_text(text, loaded, problem)) << name << ": " << problem;
        EXPECT_TRUE(loaded.same_state(changed_machine())) << name;
    }
}

TEST(StateText, LoadingKeepsTheCallersLogAndHooks) {
    SimMachine machine = fresh_machine();
    // A marker the load must not touch. The log and the trace switch belong to whoever runs the
    // machine and not to its saved state.
    machine.log = {"smsw -> 0000"};
    machine.trace = true;
    std::string problem;
    ASSERT_TRUE(state_from_text(state_file_text(changed_machine()), machine, problem));
    EXPECT_EQ(machine.log, std::vector<std::string>{"smsw -> 0000"});
    EXPECT_TRUE(machine.trace);
    // Shows that the text really was loaded. Without this check, a loader that reported success
    // and did nothing would pass the two above.
    EXPECT_EQ(machine.cr3, 0x00001000u);
}

// One way to spoil a state file, with the answer expected. The test looks for `message` both in
// what state_file_load reports and in the standard error of the binary, so it must be a part that
// the two share.
struct DamagedCase {
    const char* name;
    // Gets a fresh parse of the reset file, which it may edit or ignore, and returns the exact
    // text to write. Returning text and not Json allows contents that are no JSON at all.
    std::function<std::string(Json&)> damage; // gives the file's text
    const char* message;                      // a part of the message
    // Chooses the result expected from the loader: StateLoad::Foreign if true, StateLoad::Damaged
    // if not. It comes last so that the other cases can leave it out.
    bool foreign = false;                     // no state file at all: --reset leaves it alone
};

// Indents by two spaces and keeps the order of the fields, as Json is the ordered kind. The search
// texts given to replaced() rely on this layout, with one space after each colon.
std::string dumped(const Json& file) {
    return file.dump(2);
}

// The file's text with the first `from` made `to` (what Json cannot hold).
std::string replaced(const Json& file, const std::string& from, const std::string& to) {
    // Needed for fields given twice, since a Json object holds each key once, and for numbers such
    // as 1e400 that a double cannot hold.
    std::string text = dumped(file);
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // replace() throws when given npos. After the failure noted above, the unchanged text is
    // returned, so the remaining cases still run.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const DamagedCase DAMAGED[] = {
    {"empty", [](Json&) { return std::string(); }, "empty"},
    {"truncated",
     [](Json& f) {
         // Half of the text still begins with a brace, so this counts as a damaged state file and
         // not as a foreign one.
         std::string t = dumped(f);
         return t.substr(0, t.size() / 2);
     },
     "not valid JSON"},
    {"not json", [](Json&) { return std::string("machine: natoma\n"); }, "not valid JSON", true},
    {"huge", [](Json& f) { return dumped(f) + std::string(1 << 20, ' '); },
     "too large for a memtap state file", true},
    {"array", [](Json&) { return std::string("[1, 2]"); }, "expected a JSON object", true},
    {"missing field",
     [](Json& f) {
         f.erase("cr0");
         return dumped(f);
     },
     "missing field \"cr0\""},
    {"unknown field",
     [](Json& f) {
         f["colour"] = "blue";
         return dumped(f);
     },
     "unknown field \"colour\""},
    {"unknown version",
     [](Json& f) {
         f["version"] = 2;
         return dumped(f);
     },
     "unknown version 2"},
    {"version as text",
     [](Json& f) {
         f["version"] = "1";
         return dumped(f);
     },
     "\"version\" must be a whole number, not a string"},
    {"negative version",
     [](Json& f) {
         // A negative whole number has the right type, so the answer is about an unknown version
         // and not about the kind of value.
         f["version"] = -1;
         return dumped(f);
     },
     "unknown version -1"},
    {"version beyond a double",
     [](Json& f) { return replaced(f, "\"version\": 1", "\"version\": 1e400"); },
     "number overflow parsing '1e400'"},
    {"pci bus beyond a double",
     [](Json& f) { return replaced(f, "\"bus\": 0", "\"bus\": -1e999"); },
     "number overflow parsing '-1e999'"},
    {"lone low surrogate", [](Json& f) { return replaced(f, "\"natoma\"", "\"\\udc00\""); },
     "not valid JSON: parse error at line 3, column 20: syntax error while parsing value - invalid "
     "string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
    {"text after the end", [](Json& f) { return dumped(f) + "\n}"; },
     "not valid JSON: parse error at line"},
    {"unknown profile",
     [](Json& f) {
         f["profile"] = "triton";
         return dumped(f);
     },
     "unknown profile \"triton\""},
    {"control characters in the profile",
     [](Json& f) {
         // ESC and BEL. dump() writes them as escapes, so the file is valid JSON and the raw bytes
         // first appear in the parsed name. The message must escape them again, or they would act
         // on the user's terminal.
         f["profile"] = "\x1b[31mred\x07";
         return dumped(f);
     },
     "unknown profile \"\\u001B[31mred\\u0007\""},
    {"C1 control and DEL in the cpu",
     [](Json& f) {
         // C2 9B is the UTF-8 form of U+009B, which terminals may take for the start of a control
         // sequence. The literal is split because a hex escape swallows every hex digit after it:
         // \x9b2 would be a single escape.
         f["cpu"] = "\xc2\x9b"
                    "2J\x7f";
         return dumped(f);
     },
     "unknown cpu \"\\u009B2J\\u007F\""},
    {"unknown cpu",
     [](Json& f) {
         f["cpu"] = "z80";
         return dumped(f);
     },
     "unknown cpu \"z80\""},
    {"cpu as number",
     [](Json& f) {
         f["cpu"] = 686;
         return dumped(f);
     },
     "\"cpu\" must be a string, not a number"},
    {"register as number",
     [](Json& f) {
         f["cr0"] = 16;
         return dumped(f);
     },
     "\"cr0\" must be a string of hex digits, not a number"},
    {"register out of range",
     [](Json& f) {
         // 10202h needs 17 bits, one more than the 16 of the register. Cutting it down would give
         // a plausible 0202h, so it has to be refused and not shortened.
         f["flags"] = "10202";
         return dumped(f);
     },
     "\"flags\": \"10202\" is out of range"},
    {"impossible cr0",
     [](Json& f) {
         // Bit 29 (NW) without bit 30 (CD). The number is well formed and fits the register, so
         // this reaches the check of what the bits mean together.
         f["cr0"] = "20000010";
         return dumped(f);
     },
     "\"cr0\": \"20000010\" sets NW without CD, which the processor refuses"},
    {"bad hex",
     [](Json& f) {
         // Just the last character is wrong. A parser that stops at the first bad digit would
         // accept this as 100h.
         f["cr3"] = "0000100G";
         return dumped(f);
     },
     "\"cr3\": \"0000100G\" is not a hex number"},
    {"empty register",
     [](Json& f) {
         f["pic_mask"] = "";
         return dumped(f);
     },
     "\"pic_mask\": \"\" is not a hex number"},
    {"msrs not an object",
     [](Json& f) {
         f["msrs"] = Json::array();
         return dumped(f);
     },
     "\"msrs\" must be an object, not an array"},
    {"msr number not hex",
     [](Json& f) {
         f["msrs"]["MTRRcap"] = "0";
         return dumped(f);
     },
     "\"MTRRcap\" is not a register number"},
    {"msr not implemented",
     [](Json& f) {
         // A well-formed number that this processor lacks, so which registers are allowed depends
         // on the "cpu" field.
         f["msrs"]["00001234"] = "0";
         return dumped(f);
     },
     "00001234 is not a register of the processor ppro"},
    {"msr value too long",
     [](Json& f) {
         // 17 digits, one more than 64 bits hold. The lower 16 alone would read C06h, so dropping
         // the top digit would hide the mistake.
         f["msrs"]["000002FF"] = "10000000000000C06";
         return dumped(f);
     },
     "out of range (at most 16 hex digits)"},
    {"msr reserved bits",
     [](Json& f) {
         // 1C06h is C06h with bit 12 (1000h) added, a reserved bit of this register; the length
         // and the digits are fine.
         f["msrs"]["000002FF"] = "0000000000001C06";
         return dumped(f);
     },
     "\"msrs.000002FF\": the register cannot hold 0000000000001C06"},
    {"read-only msr changed",
     [](Json& f) {
         f["msrs"]["000000FE"] = "0000000000000509";
         return dumped(f);
     },
     "\"msrs.000000FE\": the register cannot hold"},
    {"cyrix registers short",
     [](Json& f) {
         f["cyrix_registers"] = "00";
         return dumped(f);
     },
     "\"cyrix_registers\" must be 512 hex digits"},
    {"vector number",
     [](Json& f) {
         // 100h is 256, one past FFh, the last interrupt vector.
         f["vectors"]["100"] = "F000:E000";
         return dumped(f);
     },
     "\"100\" is not a vector number"},
    {"vector address",
     [](Json& f) {
         f["vectors"]["0D"] = "F000E034";
         return dumped(f);
     },
     "\"vectors.0D\" must be a string SSSS:OOOO"},
    {"pci function missing",
     [](Json& f) {
         // Drops the last function, so the entries that remain are all correct and the count alone
         // gives the file away.
         f["pci"].erase(f["pci"].size() - 1);
         return dumped(f);
     },
     "functions, but the profile natoma has"},
    {"pci device out of range",
     [](Json& f) {
         // A PCI device number has five bits, so 31 is the highest and 32 the first value out of
         // range.
         f["pci"][0]["device"] = 32;
         return dumped(f);
     },
     "\"pci[0].device\" is out of range (0..31)"},
    {"pci bus negative",
     [](Json& f) {
         // Cast to a byte, -1 would become 255, which is in range. The check therefore has to look
         // at the number before it is narrowed.
         f["pci"][0]["bus"] = -1;
         return dumped(f);
     },
     "\"pci[0].bus\" is out of range (0..255)"},
    {"pci function as text",
     [](Json& f) {
         f["pci"][0]["function"] = "0";
         return dumped(f);
     },
     "\"pci[0].function\" must be a whole number, not a string"},
    {"pci function moved",
     [](Json& f) {
         // 1 is a valid device number, but entry 0 of this profile is device 0. The entries are
         // matched with the profile's functions by position.
         f["pci"][0]["device"] = 1;
         return dumped(f);
     },
     "\"pci\"[0] is 00:01.0, but the profile natoma has 00:00.0 there"},
    {"pci config bad hex",
     [](Json& f) {
         std::string c = f["pci"][0]["config"];
         // Changes one digit and leaves the length at 512, so this tests the check of the digits
         // and not that of the length.
         c[10] = 'x';
         f["pci"][0]["config"] = c;
         return dumped(f);
     },
     "\"pci[0].config\" must be 512 hex digits"},
    {"pci read-only bits",
     [](Json& f) {
         std::string c = f["pci"][0]["config"];
         // Two digits make a byte, so these four replace registers 00 and 01. The message names
         // the first that differs, 00.
         c.replace(0, 4, "2B10"); // the vendor id
         f["pci"][0]["config"] = c;
         return dumped(f);
     },
     "register 00 of 00:00.0 differs from the device in read-only bits"},
    // Given twice, the file says two things: which one was meant?
    {"field twice", [](Json& f) { return replaced(f, "\"cr3\": ", "\"cr3\": \"0\", \"cr3\": "); },
     "field \"cr3\" is given twice"},
    {"field twice, the first not even valid",
     [](Json& f) { return replaced(f, "{", "{\"cpu\": \"\xC3\xA4\","); },
     "field \"cpu\" is given twice"},
    {"field in another case",
     [](Json& f) { return replaced(f, "\"cr3\": ", "\"CR3\": \"0\", \"cr3\": "); },
     "unknown field \"CR3\""},
    {"msr twice",
     [](Json& f) {
         return replaced(f, "\"000000FE\": ", "\"000001E0\": \"0000000000000000\", \"000000FE\": ");
     },
     "\"msrs\": register 000001E0 is given twice (\"000001E0\", \"000001E0\")"},
    {"msr in another case",
     [](Json& f) {
         // The two keys differ as text but name the same register, so comparing the key strings
         // would miss the repeat. The message quotes both spellings to help find them.
         return replaced(f, "\"0000020F\": ", "\"0000020f\": \"0000000000000000\", \"0000020F\": ");
     },
     "\"msrs\": register 0000020F is given twice (\"0000020f\", \"0000020F\")"},
    {"msr without its leading zeros",
     [](Json& f) {
         // "1e0" and "000001E0" are the same number once parsed. The values agree as well, and the
         // file is refused all the same.
         return replaced(f, "\"000001E0\": ", "\"1e0\": \"0000000000000001\", \"000001E0\": ");
     },
     "\"msrs\": register 000001E0 is given twice (\"1e0\", \"000001E0\")"},
    {"vector in another case",
     [](Json& f) {
         f["vectors"]["0D"] = "F000:E034";
         // To Json "0D" and "0d" are different keys, so this repeat can be built in the object and
         // needs no edit of the text.
         f["vectors"]["0d"] = "F000:E034";
         return dumped(f);
     },
     "\"vectors\": vector 0D is given twice (\"0D\", \"0d\")"},
    {"pci field twice", [](Json& f) { return replaced(f, "\"bus\": 0", "\"bus\": 0, \"bus\": 0"); },
     "field \"bus\" is given twice in \"pci\"[0]"},
    {"pci unknown field",
     [](Json& f) {
         f["pci"][0]["name"] = "bridge";
         return dumped(f);
     },
     "unknown field \"name\" in \"pci\"[0]"},
};

TEST_F(StateFileTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
    std::string fresh = state_file_text(fresh_machine());
    for (const DamagedCase& c : DAMAGED) {
        SCOPED_TRACE(c.name);
        // Parsed anew for each case, since `damage` edits the object and one case must not inherit
        // the damage of another.
        Json file = Json::parse(fresh);
        std::string text = c.damage(file);
        write_file(path, text);

        SimMachine machine;
        std::string message;
        // First the loader in this process, for the exact kind of refusal; then the binary, which
        // answers both kinds with status 65.
        EXPECT_EQ(state_file_load(path, machine, message),
                  c.foreign ? StateLoad::Foreign : StateLoad::Damaged);
        EXPECT_NE(message.find(path.string() + ": "), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;

        std::string errors;
        EXPECT_EQ(memtap("V", errors), 65);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        for (size_t i = 0; i < errors.size(); ++i) {
            // The cast matters where char is signed: there a byte such as C3h would be negative
            // and count as less than 20h.
            uint8_t byte = static_cast<uint8_t>(errors[i]);
            // U+0080 to U+009F are encoded as C2 80 to C2 9F. Masking with E0h keeps the top three
            // bits, so 9Bh gives 80h and matches, while A4h gives A0h and does not. The length
            // test comes first so that the last byte has no successor read.
            bool c1 = byte == 0xC2 && i + 1 < errors.size() &&
                      (static_cast<uint8_t>(errors[i + 1]) & 0xE0) == 0x80;
            EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F || c1)
                << "control byte at " << i << ": " << errors;
        }
        // The file must hold the same bytes after both attempts, and no temporary file may show
        // that a save was begun.
        EXPECT_EQ(read_file(path), text);
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    }
}

TEST_F(StateFileTest, DirectoryInPlaceOfTheFile) {
    fs::create_directory(path);
    SimMachine machine;
    std::string message;
    EXPECT_EQ(state_file_load(path, machine, message), StateLoad::Unreadable);
    std::string errors;
    // Run with --reset, the stronger case: even leave to replace the state does not extend to a
    // directory.
    EXPECT_EQ(memtap("--reset V", errors), 65); // --reset does not replace a directory
    EXPECT_NE(errors.find(path.string() + ": is a directory"), std::string::npos) << errors;
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
}

TEST_F(StateFileTest, FileWithoutReadPermission) {
    // Root reads every file: then memtap runs as nobody.
    std::string as_user;
    // Permissions do not stop root, so the file would be read and the test would fail for the
    // wrong reason. mkdtemp makes the folder for its owner alone, so it is opened up to let the
    // other user reach the file.
    if (geteuid() == 0) {
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        fs::permissions(folder, fs::perms::all);
    }
    std::string text = state_file_text(fresh_machine());
    write_file(path, text);
    fs::permissions(path, fs::perms::none);
    fs::path error_file = folder / "stderr.txt";
    // Built by hand because the setpriv prefix has no place in memtap(). The shell opens the error
    // file before it starts the command, so that happens as the user who runs the test.
    std::string command = as_user + MEMTAP_BINARY + " --state='" + path.string() +
                          "' V </dev/null >/dev/null 2>'" + error_file.string() + "'";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 65);
    std::string errors = read_file(error_file);
    EXPECT_NE(errors.find(path.string() + ": cannot be read: Permission denied"), std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(path.string() + ".lock")); // refused before the lock is made
    // Unless the test runs as root, read_file needs this permission back before it can compare the
    // contents.
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_EQ(read_file(path), text);
}

TEST_F(StateFileTest, ReadErrorIsAnInputOutputError) {
    // /proc/self/mem is a regular file whose first page cannot be read.
    SimMachine machine;
    std::string message;
    // Opening this file works and reading at offset 0 fails, which sets IoError apart from
    // Unreadable, where the file is refused before any of it is read.
    EXPECT_EQ(state_file_load("/proc/self/mem", machine, message), StateLoad::IoError);
    EXPECT_NE(message.find("/proc/self/mem: read error"), std::string::npos) << message;
}

TEST_F(StateFileTest, MissingFileIsReportedAsMissing) {
    SimMachine machine;
    std::string message;
    // Missing has a result of its own because it is no error for memtap: a first run without a
    // file starts from a fresh machine, as CommandsChangeTheFileAndProfileChangesNeedReset shows.
    EXPECT_EQ(state_file_load(path, machine, message), StateLoad::Missing);
}

TEST_F(StateFileTest, SaveReplacesTheFileAndLeavesNoTemporary) {
    // Not a valid state, and the save still replaces it: judging the old contents is the job of
    // loading.
    write_file(path, "old contents");
    // The save renames a new file over the old one, so the permissions do not carry over by
    // themselves; the check below wants the same 0600 on the new file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    SimMachine machine = changed_machine();
    std::string message;
    ASSERT_EQ(state_file_save(path, machine, message), STATE_OK) << message;
    EXPECT_EQ(read_file(path), state_file_text(machine));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    SimMachine loaded;
    EXPECT_EQ(state_file_load(path, loaded, message), StateLoad::Loaded) << message;
    EXPECT_TRUE(loaded.same_state(machine));
}

// The order that makes a save last a power cut: the data on the disk before
// the new name points to it, the new name on the disk before the run ends.
std::vector<std::string> save_calls;

// Finds the name behind a descriptor through its link in /proc/self/fd. Just the last part is
// kept, so the records do not depend on where the folder lies. readlink adds no terminating zero,
// hence the length when making the string.
std::string file_of(int fd) {
    char target[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n < 0 ? "?" : fs::path(std::string(target, static_cast<size_t>(n))).filename().string();
}

TEST_F(StateFileTest, SaveWritesSyncsRenamesThenSyncsTheFolder) {
    save_calls.clear();
    // The table of calls is shared by the whole process, so it is put back right after the save.
    // That has to come before the ASSERT, which leaves the test on failure and would leave the
    // hooks in place for later tests.
    StateSaveCalls real = state_save_calls;
    state_save_calls.write = [](int fd, const void* bytes, size_t count) {
        // Writing may take several calls, so a run of writes to the same file counts as one entry
        // and the expected list does not depend on how the text is split.
        if (save_calls.empty() || save_calls.back() != "write " + file_of(fd)) {
            save_calls.push_back("write " + file_of(fd));
        }
        return ::write(fd, bytes, count);
    };
    state_save_calls.fsync = [](int fd) {
        save_calls.push_back("fsync " + file_of(fd));
        return ::fsync(fd);
    };
    state_save_calls.rename = [](const char* from, const char* to) {
        save_calls.push_back("rename " + fs::path(from).filename().string() + " " +
                             fs::path(to).filename().string());
        return ::rename(from, to);
    };
    std::string message;
    int status = state_file_save(path, fresh_machine(), message);
    state_save_calls = real;
    ASSERT_EQ(status, STATE_OK) << message;
    // The last entry is the fsync of a descriptor opened on the folder itself, so it carries the
    // folder's name. The comparison is of the whole list, so an extra call or another order fails
    // too.
    EXPECT_EQ(save_calls,
              (std::vector<std::string>{"write machine.json.tmp", "fsync machine.json.tmp",
                                        "rename machine.json.tmp machine.json",
                                        "fsync " + folder.filename().string()}));
}

TEST_F(StateFileTest, SaveNeverWritesThroughALeftOverTemporary) {
    // A link under the temporary name must not carry the state elsewhere.
    fs::path victim = folder / "victim.txt";
    write_file(victim, "keep me");
    fs::create_symlink(victim, path.string() + ".tmp");
    SimMachine machine = changed_machine();
    std::string message;
    ASSERT_EQ(state_file_save(path, machine, message), STATE_OK) << message;
    // Opening the temporary name in the plain way would follow the link and put the state into
    // this file.
    EXPECT_EQ(read_file(victim), "keep me");
    // Had the planted link itself been renamed into place, the state file would now be a link to
    // the victim.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), state_file_text(machine));
    // symlink_status looks at the name itself, so a link left behind is found even if its target
    // is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path.string() + ".tmp")));
}

TEST_F(StateFileTest, FailedSaveChangesNothing) {
    // A directory where the file should go: the rename fails.
    fs::create_directory(path);
    std::string message;
    EXPECT_EQ(state_file_save(path, fresh_machine(), message), STATE_IO_ERROR);
    EXPECT_NE(message.find(path.string() + ": cannot be replaced"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_empty(path));
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

    // A folder that is not there.
    fs::path nowhere = folder / "missing" / "machine.json";
    // Here the temporary cannot even be created. Saving makes no folders; state_file_make_folders
    // does that, in a separate call.
    EXPECT_EQ(state_file_save(nowhere, fresh_machine(), message), STATE_IO_ERROR);
    EXPECT_NE(message.find("cannot be created"), std::string::npos) << message;
}

TEST_F(StateFileTest, FoldersAreCreatedAsNeeded) {
    // The function takes the path of the state file and creates the folders above it, here three
    // levels at once.
    fs::path deep = folder / "a" / "b" / "c" / "machine.json";
    std::string message;
    ASSERT_EQ(state_file_make_folders(deep, message), STATE_OK) << message;
    EXPECT_TRUE(fs::is_directory(deep.parent_path()));
    EXPECT_EQ(state_file_make_folders(deep, message), STATE_OK); // already there

    write_file(folder / "plain", "");
    // A file stands where a folder is needed. That is an error, and not a case of "already there".
    EXPECT_EQ(state_file_make_folders(folder / "plain" / "machine.json", message), STATE_IO_ERROR);
}

TEST_F(StateFileTest, ResetReplacesADamagedFile) {
    // One text ends too early, the other holds a number too big for a double. Both begin with a
    // brace, so both pass for a state file gone wrong.
    for (const char* damaged : {"{\"version\": 1", "{\"version\": 1e400}"}) {
        SCOPED_TRACE(damaged);
        write_file(path, damaged);
        std::string errors;
        EXPECT_EQ(memtap("--reset --profile=orion Q", errors), 0);
        EXPECT_NE(errors.find("--reset replaces it"), std::string::npos) << errors;
        // The new state comes from the options of this run, here orion, since nothing of the
        // damaged file can be kept.
        EXPECT_EQ(read_file(path), state_file_text(fresh_machine("orion")));
    }
}

// --reset replaces what may be a memtap state file gone wrong: an empty file,
// or one of at most 1 MB whose first byte after blanks is "{". Anything else
// is another program's file that a mistyped --state (or a link) names, and
// stays as it is, --reset or not.
TEST_F(StateFileTest, ResetReplacesOnlyWhatMayBeAStateFile) {
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";
    struct Case {
        const char* name;
        std::string text;
        bool through_a_link; // `path` a symbolic link to the file
        bool replaced;
    };
    // The two size cases sit on either side of the limit: a brace and 2^20 - 1 blanks are exactly
    // 1048576 bytes and are replaced; one more blank makes 1048577, which is left alone. An empty
    // file is replaced, but one with nothing except blanks is not, as it has no brace.
    const Case cases[] = {
        {"empty", "", false, true},
        {"blanks, then a brace", " \t\r\n{\"version\": 1", false, true},
        {"byte order mark, then a brace", "\xEF\xBB\xBF{", false, true},
        {"1 MB", "{" + std::string((1 << 20) - 1, ' '), false, true},
        {"a link to a damaged state", "{\"version\"", true, true},
        {"a passwd file", passwd, false, false},
        {"a link to a passwd file", passwd, true, false},
        {"more than 1 MB", "{" + std::string(1 << 20, ' '), false, false},
        {"blanks only", " \n", false, false},
        {"an array", "[]", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the link cases the contents go into a second file in the same folder, and `path`
        // merely points to it.
        fs::path file = c.through_a_link ? folder / "passwd" : path;
        write_file(file, c.text);
        if (c.through_a_link) {
            fs::create_symlink(file, path);
        }
        std::string errors;
        if (c.replaced) {
            EXPECT_EQ(memtap("--reset Q", errors), 0) << errors;
            // Reads the target and not the link: the save must land in the file the link names.
            // The check after the branches makes sure that the link is still a link.
            EXPECT_EQ(read_file(file), state_file_text(fresh_machine()));
        } else {
            std::vector<std::string> before = listing();
            // The message names the resolved file and not the link, so the user sees which file a
            // mistyped path really led to.
            std::string foreign = fs::canonical(file).string() +
                                  ": not a memtap state file; --reset leaves it alone\n";
            EXPECT_EQ(memtap("--reset Q", errors), 65);
            EXPECT_EQ(errors, "memtap: " + foreign);
            EXPECT_EQ(listing(), before); // nothing replaced, nothing created beside it
            EXPECT_EQ(memtap("V", errors), 65);
            // Without --reset, the message must not recommend it, because it would not help with a
            // foreign file.
            EXPECT_EQ(errors.find("--reset"), std::string::npos) << errors;
            EXPECT_EQ(read_file(file), c.text);
        }
        EXPECT_EQ(fs::is_symlink(path), c.through_a_link);
        // Starts the next case with an empty folder; a link or other files from this one would
        // upset its listing.
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
}

// memtap creates the folders of its default state file only: a file the user
// names (--state, $MEMTAP_STATE) in a folder that is not there is an error,
// as for any file a tool is told to write, and nothing is created.
TEST_F(StateFileTest, ANamedStateFileNeedsItsFolder) {
    write_file(folder / "plain", "");
    struct Case {
        const char* name;
        std::string environment, args, message;
    };
    const std::string missing = (folder / "missing" / "machine.json").string();
    const std::string under_a_file = (folder / "plain" / "machine.json").string();
    const Case cases[] = {
        {"--state", "", "--state='" + missing + "' V",
         missing + ": cannot be created: the folder " + folder.string() +
             "/missing does not exist"},
        {"$MEMTAP_STATE", "MEMTAP_STATE='" + missing + "'", "V",
         missing + ": cannot be created: the folder " + folder.string() +
             "/missing does not exist"},
        {"--reset", "", "--reset --state='" + missing + "' V",
         missing + ": cannot be created: the folder " + folder.string() +
             "/missing does not exist"},
        {"a file for a folder", "", "--state='" + under_a_file + "' V",
         under_a_file + ": cannot be created: " + folder.string() + "/plain is not a folder"},
    };
    std::vector<std::string> before = listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        EXPECT_EQ(memtap_in(c.environment, c.args, errors), 74);
        EXPECT_EQ(errors, "memtap: " + c.message + "\n");
        // Even a lock file or one of the missing folders would show here.
        EXPECT_EQ(listing(), before);
    }
    // The default folder is memtap's own.
    std::string errors;
    // "-u" makes env drop the variable, so the default path applies even if the caller has one
    // set. XDG_STATE_HOME moves that default into the test's folder, away from the user's own
    // state.
    EXPECT_EQ(memtap_in("-u MEMTAP_STATE XDG_STATE_HOME='" + (folder / "xdg").string() + "'", "V",
                        errors),
              0)
        << errors;
    // Neither xdg nor memtap below it existed before, so both levels were created by the run.
    EXPECT_TRUE(fs::is_regular_file(folder / "xdg" / "memtap" / "machine.json"));
}

// What memtap refuses as its state file, it leaves alone: nothing replaced,
// nothing created beside it or where a link points, --reset or not.
TEST_F(StateFileTest, RefusedPathsGetNothingBesideThem) {
    struct Refused {
        const char* name;
        // Sets up the refused thing at the path it is given. An ASSERT in here leaves just this
        // function, so the checks after it still run.
        std::function<void(const fs::path&)> make;
        const char* message;
    };
    // The folder of the target is missing as well, so following the dangling link would have to
    // create something, which the listing below would show.
    fs::path missing = folder / "elsewhere" / "machine.json";
    // A plain open of a fifo for reading waits until someone writes, so memtap has to find out
    // what it is first, or the test would hang.
    const Refused cases[] = {
        {"directory", [](const fs::path& p) { fs::create_directory(p); },
         ": is a directory, not a state file"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         ": is not a regular file"},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(missing, p); },
         ": is a symbolic link to a file that does not exist"},
        {"link to a fifo",
         [&](const fs::path& p) {
             ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
             fs::create_symlink(folder / "fifo", p);
         },
         "/fifo: is not a regular file"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(path);
        // symlink_status keeps a link a link. The type is compared after both runs to show that a
        // refused thing was not swapped for a regular file.
        auto before = fs::symlink_status(path).type();
        for (const char* args : {"V", "--reset V"}) {
            std::string errors;
            EXPECT_EQ(memtap(args, errors), 65);
            EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        }
        EXPECT_EQ(fs::symlink_status(path).type(), before);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) {
            left.push_back(entry.path().filename());
        }
        std::sort(left.begin(), left.end());
        std::vector<std::string> wanted = {"machine.json"};
        // The fifo the link points to lies in the same folder, so here two names are expected and
        // not one.
        if (std::string(c.name) == "link to a fifo") {
            wanted = {"fifo", "machine.json"};
        }
        EXPECT_EQ(left, wanted);
        // Removes a link and not its target, so the fifo is removed on its own; where there is
        // none, that call does nothing.
        fs::remove_all(path);
        fs::remove_all(folder / "fifo");
    }
}

TEST_F(StateFileTest, LockIsNeverOpenedThroughALink) {
    // A link planted under the lock's name: memtap must neither create the
    // file it names (as root, anywhere) nor lock through it.
    fs::path victim = folder / "victim";
    fs::create_symlink(victim, path.string() + ".lock");
    std::string errors;
    // A lock that cannot be taken ends the run with 74, before any state is written, as the
    // missing state file below confirms.
    EXPECT_EQ(memtap("V", errors), 74);
    EXPECT_NE(errors.find(".lock: is a symbolic link, which memtap does not follow"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(StateFileTest, CommandsChangeTheFileAndProfileChangesNeedReset) {
    std::string errors;
    ASSERT_EQ(memtap("E0000000,4M", errors), 0) << errors;
    // The expected file comes from the same command run on a simulated machine in this process, so
    // the binary and run_params must leave the same state.
    SimMachine expected = fresh_machine();
    run_params(expected, {"E0000000,4M"});
    EXPECT_EQ(read_file(path), state_file_text(expected));

    std::string before = read_file(path);
    // The saved state belongs to one profile and processor. Asking for another is an error in the
    // command line, status 64, and the file is not converted or started afresh.
    EXPECT_EQ(memtap("--profile=orion V", errors), 64);
    EXPECT_NE(errors.find("add --reset"), std::string::npos) << errors;
    EXPECT_EQ(memtap("--cpu=pentium2 V", errors), 64);
    EXPECT_EQ(read_file(path), before);

    EXPECT_EQ(memtap("--profile=natoma --cpu=ppro Q", errors), 0); // the same: fine
    EXPECT_EQ(memtap("--reset Q", errors), 0);
    // Without options --reset goes back to the default machine and drops the range set by the
    // first command.
    EXPECT_EQ(read_file(path), state_file_text(fresh_machine()));
}

TEST_F(StateFileTest, TraceIsTheWholeAccessLog) {
    // The command keeps no log of its own; its trace must still hold every
    // access, as the log of the same run does.
    SimMachine expected = fresh_machine();
    std::vector<std::string> wanted;
    for (const std::string& line : run_params(expected, {"E0000000,4M", "Z"}).log) {
        wanted.push_back("trace: " + line);
    }
    std::string errors;
    // The trace goes to standard error, and every line of it is compared, in order. Any other
    // message there would make the test fail.
    ASSERT_EQ(memtap("--trace E0000000,4M Z", errors), 0) << errors;
    std::vector<std::string> traced;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        traced.push_back(line);
    }
    EXPECT_EQ(traced, wanted);
}

TEST_F(StateFileTest, FailedCommandStillSavesWhatWasDone) {
    // V changes the VGA window, then the bad number ends the run with error 1.
    std::string errors;
    // The good command comes first and the bad one second, so there is a change to lose if the
    // failed run were to skip the save.
    EXPECT_EQ(memtap("V:UC xyz", errors), 1);
    SimMachine expected = fresh_machine();
    run_params(expected, {"V:UC"});
    EXPECT_EQ(read_file(path), state_file_text(expected));
}

} // namespace
