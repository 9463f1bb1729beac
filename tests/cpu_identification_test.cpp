// Processor identification on the simulated processors: the naming rules,
// the Cyrix probe's port sequences and what every probe leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/identify.h"
#include "platform/sim/processor_models.h"
#include "support/test_machine.h"

namespace {

// Built from pointer and length, not from a terminator, so a zero byte inside the text stays in
// the result. The vendor string test with embedded zeros depends on this.
std::string str(const char* chars, uint16_t length) {
    return std::string(chars, length);
}
// N is deduced from the argument, so texts of different capacity go through the same call. What
// lies in chars beyond length takes no part in a comparison, so remains of a longer earlier text
// cannot make a test fail.
template <uint16_t N> std::string str(const Text<N>& text) {
    return str(text.chars, text.length);
}

struct Identified {
    ProcessorInfo info;
    Outcome outcome;
    std::vector<std::string> log; // the accesses of the identification only
};

// One identify_processor on a zero-filled record, at the start of a run.
Identified identify(SimMachine& machine) {
    // The braces zero the record. Fields that identify_processor leaves alone therefore read as 0
    // or empty, which is what the i486-mirror and i486-float rows expect for model, stepping and
    // vendor string.
    Identified result{};
    result.outcome = run_body(machine, [&] {
        // Taken inside the body, so that whatever the start of the run logged falls before the
        // mark. An index is kept instead of an iterator because the log grows during the call.
        size_t mark = machine.log.size();
        identify_processor(result.info);
        result.log.assign(machine.log.begin() + static_cast<long>(mark), machine.log.end());
    });
    return result;
}

// The machine lives for this call alone. The returned record and log are copies, so they stay
// valid after it is gone.
Identified identify(const std::string& cpu) {
    SimMachine machine = fresh_machine("natoma", cpu);
    return identify(machine);
}

// A processor built in code, with the base of a Pentium of the given vendor
// and signature.
SimProcessorDefinition processor(const char* vendor, uint32_t signature) {
    // This copies the shared model, so the changes below stay with this one test. The pointer is
    // dereferenced unchecked: the model "pentium" has to exist. The vendor is passed as a pointer
    // too, and the callers give string literals, which outlive any machine.
    SimProcessorDefinition d = *sim_processor_definition("pentium");
    d.name = "custom";
    d.vendor = vendor;
    d.signature = signature;
    return d;
}

// The machine keeps a pointer to the definition, not a copy, so the caller's object must outlive
// the machine. Callers therefore hold it in a named variable declared before the machine; passing
// processor(...) directly would leave the pointer dangling once the statement ends.
SimMachine machine_with(const SimProcessorDefinition& definition) {
    SimMachine machine = fresh_machine();
    machine.custom_processor = &definition;
    // The reset follows the assignment so that it runs with the custom processor in place. A test
    // that wants other register contents sets them after this function returns, as the mask
    // lookalike test does with C0h.
    sim_reset(machine);
    return machine;
}

// The part of ProcessorInfo that the tables compare. Processor type and feature flags are not in
// it; tests that care about them check them separately. For a Cyrix named by its registers, model
// and stepping are the raw DIR0 and DIR1 bytes, so 0x31 or 0xFF is a normal value here.
struct Expected {
    const char* vendor_code;
    const char* name;
    const char* detail;
    uint8_t family;
    uint8_t model;
    uint8_t stepping;
    const char* vendor_string;
};

// Uses EXPECT throughout, so one wrong field does not hide the others, and the trace puts the
// case's name on each failure. The expected texts are C strings and end at their first zero byte;
// a vendor string with zeros inside needs a comparison of its own.
void expect_info(const Identified& r, const Expected& e, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(r.outcome.result.crashed) << r.outcome.result.crash_message;
    EXPECT_EQ(str(r.info.vendor_code), e.vendor_code);
    EXPECT_EQ(str(r.info.name), e.name);
    EXPECT_EQ(str(r.info.detail), e.detail);
    EXPECT_EQ(r.info.family, e.family);
    EXPECT_EQ(r.info.model, e.model);
    EXPECT_EQ(r.info.stepping, e.stepping);
    EXPECT_EQ(str(r.info.vendor_string), e.vendor_string);
}

// The port and interrupt-flag accesses of a log, in order.
std::vector<std::string> port_accesses(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. CLI and STI lines have no operands and are compared whole. Everything else, such
        // as CPUID, RDMSR and vector lines, is dropped.
        if (line.rfind("in ", 0) == 0 || line.rfind("out ", 0) == 0 || line == "cli" ||
            line == "sti") {
            lines.push_back(line);
        }
    }
    return lines;
}

// The register scan: each index of C0h..CFh written, then its data read.
std::vector<std::string> scan(const std::vector<std::string>& answers) {
    static const char* const HEX = "0123456789ABCDEF";
    std::vector<std::string> lines = {"cli"};
    for (int i = 0; i < 16; ++i) {
        lines.push_back(std::string("out 22 := C") + HEX[i]);
        lines.push_back("in 23 -> " + answers[static_cast<size_t>(i)]);
    }
    lines.push_back("sti");
    // The mask is written back after STI. B8 is fixed here, so this expectation fits only runs
    // whose interrupt mask was B8h when the probe began.
    lines.push_back("out 21 := B8");
    return lines;
}

// The first list is taken by value and extended, so a shared list passed in stays unchanged and a
// braced list can be passed directly.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Naming of the simulated processors ----

struct ModelCase {
    const char* cpu;
    Expected expected;
};

// Names and details are compared character for character, so their irregular spacing is part of
// the expectation: "P54C B1-Step" has a space before the stepping, "P54CStep 6" has none, and " P5
// B1-Step" starts with one. The coverage test further down searches this same table.
const ModelCase MODEL_CASES[] = {
    {"ppro", {"INT", "PPro", " Fam:06 Mod:01 Step:09", 6, 1, 9, "GenuineIntel"}},
    {"ppro-sa1", {"INT", "PPro", " Fam:06 Mod:01 Step:07", 6, 1, 7, "GenuineIntel"}},
    {"pentium2", {"INT", "PPro", " Fam:06 Mod:03 Step:04", 6, 3, 4, "GenuineIntel"}},
    // A family without names of its own: the other detail format.
    {"pentium4", {"INT", "unbekannt", "Fam:0F Mod: 00 Step:07", 15, 0, 7, "GenuineIntel"}},
    {"pentium", {"INT", "Pentium", "P54C C2-Step", 5, 2, 5, "GenuineIntel"}},
    {"pentium-b1", {"INT", "Pentium", "P54C B1-Step", 5, 2, 1, "GenuineIntel"}},
    {"pentium-b3", {"INT", "Pentium", "P54C B3-Step", 5, 2, 2, "GenuineIntel"}},
    {"pentium-b5", {"INT", "Pentium", "P54C B5-Step", 5, 2, 4, "GenuineIntel"}},
    {"pentium-s6", {"INT", "Pentium", "P54CStep 6", 5, 2, 6, "GenuineIntel"}},
    {"pentium-odp", {"INT", "Pentium", "P54C ODP C2-Step", 5, 2, 5, "GenuineIntel"}},
    {"p5", {"INT", "Pentium", " P5 B1-Step", 5, 1, 3, "GenuineIntel"}},
    {"p5-c1", {"INT", "Pentium", " P5 C1-Step", 5, 1, 5, "GenuineIntel"}},
    {"p5-d1", {"INT", "Pentium", " P5 D1-Step", 5, 1, 7, "GenuineIntel"}},
    {"p5-odp", {"INT", "Pentium", " P5 ODP B1-Step", 5, 1, 3, "GenuineIntel"}},
    {"pentium-mmx", {"INT", "Pentium", "", 5, 4, 3, "GenuineIntel"}},
    {"i486dx4", {"INT", "i486DX4", "/SLe", 4, 8, 0, "GenuineIntel"}},
    {"am5x86", {"AMD", "Am5x86 (x4 WT)", "/SLe", 4, 14, 4, "AuthenticAMD"}},
    {"am5x86-wb", {"AMD", "Am5x86 (x4 WB)", "/SLe", 4, 15, 4, "AuthenticAMD"}},
    {"am486dx4", {"AMD", "am486DX4", "/SLe", 4, 8, 4, "AuthenticAMD"}},
    {"k5", {"AMD", "AMD 5k86", "", 5, 1, 1, "AuthenticAMD"}},
    {"k6", {"AMD", "AMD 6k86", "", 5, 6, 2, "AuthenticAMD"}},
    {"umc", {"UMC", "UM486DX", "/SLe", 4, 1, 2, "UMC UMC UMC "}},
    {"nexgen", {"???", "586", "", 5, 0, 2, "NexGenDriven"}},
    {"winchip", {"???", "586", "", 5, 4, 1, "CentaurHauls"}},
    // Family 6 of no known vendor: no name, the detail all the same.
    {"via-c3", {"???", "", " Fam:06 Mod:06 Step:05", 6, 6, 5, "CentaurHauls"}},
    // CPUID says Cyrix: name, model and stepping come from DIR0/DIR1.
    {"cyrix-6x86", {"CYR", "C6x86", "", 6, 0x31, 0x16, "CyrixInstead"}},
    {"cx5x86-nocpuid", {"CYR", "C5x86", "", 5, 0x29, 0x04, "NONE"}},
    {"cx486-nocpuid", {"CYR", "CX486DX", "", 4, 0x1A, 0x05, "NONE"}},
    {"cx486slc", {"CYR", "Cx486SLC", "/DLC/S", 4, 0xFF, 0xFF, "NONE"}},
    {"ibm-nocpuid", {"IBM", "IBM", "no CPUID", 0, 0, 0, "NONE"}},
    // Neither Cyrix nor IBM: only the four fields of the first step are set.
    {"i486-mirror", {"", "unbekannt", "", 0, 0, 0, ""}},
    {"i486-float", {"", "unbekannt", "", 0, 0, 0, ""}},
};

TEST(ProcessorIdentification, NamesEverySimulatedProcessor) {
    for (const ModelCase& c : MODEL_CASES) {
        expect_info(identify(c.cpu), c.expected, c.cpu);
        // Exactly the processors that start-up accepts have MTRRs.
        SimMachine machine = fresh_machine("natoma", c.cpu);
        bool accepted = std::string(c.expected.vendor_code) == "INT" && c.expected.family == 6;
        EXPECT_EQ(sim_processor_has_mtrrs(machine), accepted) << c.cpu;
        // count gives 1 or 0 for a key, so this checks whether MSR 2FFh exists at all in the
        // simulated processor, whatever its value.
        EXPECT_EQ(machine.msrs.count(0x2FF), accepted ? 1u : 0u) << c.cpu;
    }
}

TEST(ProcessorIdentification, EveryListedProcessorIsNamedInTheTable) {
    // A model added without a case above would go untested.
    for (const SimProcessorModel& model : sim_processor_models()) {
        bool named = false;
        for (const ModelCase& c : MODEL_CASES) {
            // Or-ing keeps the flag set once a row has matched. The search runs from the model
            // list to the table, so it finds a model without a row.
            named = named || std::string(c.cpu) == model.name;
        }
        EXPECT_TRUE(named) << model.name;
    }
    EXPECT_TRUE(sim_processor_exists("ppro"));
    EXPECT_TRUE(sim_processor_exists("cx486-nocpuid"));
    EXPECT_FALSE(sim_processor_exists("pentium-pro"));
    EXPECT_FALSE(sim_processor_exists(""));
}

// Shows the chain by the accesses each step logs. CPUID comes first; the Cyrix probe follows if
// CPUID is refused or names Cyrix; the IBM probe follows if the Cyrix probe fails. Hence
// cyrix-6x86 has both CPUID lines and a Cyrix probe, while cx486-nocpuid stops before the IBM
// probe.
TEST(ProcessorIdentification, EachMethodRunsOnlyWhenTheOneBeforeFailed) {
    struct Case {
        const char* cpu;
        size_t cpuid_lines; // 1: leaf 0 refused
        bool cyrix_probe;   // the interrupt mask read that starts probe_cyrix
        bool ibm_probe;
    };
    const Case cases[] = {
        {"ppro", 2, false, false},         {"cyrix-6x86", 2, true, false},
        {"cx486-nocpuid", 1, true, false}, {"ibm-nocpuid", 1, true, true},
        {"i486-float", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        Identified r = identify(c.cpu);
        EXPECT_EQ(lines_starting_with(r.log, "cpuid").size(), c.cpuid_lines);
        // One line is enough to recognise the probe, because it reads the mask a single time at
        // its start and afterwards only writes port 21h.
        EXPECT_EQ(lines_starting_with(r.log, "in 21").size(), c.cyrix_probe ? 1u : 0u);
        // The prefix ends before the result, so it counts a read that succeeds (ibm-nocpuid) as
        // well as one that faults (i486-float).
        EXPECT_EQ(lines_starting_with(r.log, "rdmsr 00001000").size(), c.ibm_probe ? 1u : 0u);
    }
}

// Calls identify_with_cpuid directly and looks at working_info, the global record the probes fill,
// because the record handed out by identify_processor takes its name from a later step.
TEST(ProcessorIdentification, CpuidNamesOfCyrixBeforeTheRegisterProbe) {
    // identify_processor never shows these: a "CYR" processor goes on to the
    // Cyrix probe, and if that fails, the CPUID name is not copied.
    struct Case {
        uint32_t signature;
        const char* name;
        const char* detail;
    };
    // The signature's low three hex digits are family, model and stepping: 0x0432 is family 4,
    // model 3, stepping 2, and model 3 gives the DX2 suffix. Families 5 and 6 share the name
    // CYR-M1, but only family 6 adds a detail text.
    const Case cases[] = {
        {0x0432, "Cx486DX2", "/SLe"},
        {0x0520, "CYR-M1", ""},
        {0x0600, "CYR-M1", " Fam:06 Mod:00 Step:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcessorDefinition definition = processor("CyrixInstead", c.signature);
        SimMachine machine = machine_with(definition);
        bool with_cpuid = false;
        run_body(machine, [&] { with_cpuid = identify_with_cpuid(); });
        // True means that CPUID answered, not that identification is finished: for the vendor code
        // CYR identify_processor still goes on to the Cyrix probe.
        EXPECT_TRUE(with_cpuid);
        EXPECT_EQ(str(working_info.vendor_code), "CYR");
        EXPECT_EQ(str(working_info.name), c.name);
        EXPECT_EQ(str(working_info.detail), c.detail);
    }
}

TEST(ProcessorIdentification, PentiumProKeepsTypeAndFeatureFlags) {
    Identified r = identify("ppro");
    EXPECT_EQ(r.info.processor_type, 0);
    EXPECT_EQ(r.info.feature_flags, 0x0000F9FFu);
    // CPUID answered: no Cyrix or IBM probe ran.
    EXPECT_TRUE(port_accesses(r.log).empty());
    EXPECT_TRUE(lines_starting_with(r.log, "rdmsr").empty());
    // One line for leaf 0 with the vendor and one for leaf 1 with signature and flags.
    EXPECT_EQ(lines_starting_with(r.log, "cpuid").size(), 2u);
}

// ---- Naming rules with signatures built in code ----

struct SignatureCase {
    const char* what;
    const char* vendor;
    // Read by hex digit from the top: type, family, model, stepping. 0x252C is type 2 (OverDrive),
    // family 5, model 2, stepping 12, and so becomes "P54C ODPStep 12".
    uint32_t signature;
    Expected expected;
};

TEST(ProcessorIdentification, NamingRulesBySignature) {
    // Pairs of rows mark the borders of a rule. Model 14 of family 4 is an Am5x86 for AMD but a
    // plain i486 for Intel; type 2 adds ODP but type 3 does not. Vendor matching ignores case
    // while the vendor string keeps the original spelling, and "GenXineIntel" still gives INT, so
    // the fourth character does not decide.
    const SignatureCase cases[] = {
        {"lower-case vendor",
         "genuineintel",
         0x0619,
         {"INT", "PPro", " Fam:06 Mod:01 Step:09", 6, 1, 9, "genuineintel"}},
        {"mixed-case AMD",
         "aUtHeNtIcAmD",
         0x04E4,
         {"AMD", "Am5x86 (x4 WT)", "/SLe", 4, 14, 4, "aUtHeNtIcAmD"}},
        {"family 3", "GenuineIntel", 0x0340, {"INT", "i386", "", 3, 4, 0, "GenuineIntel"}},
        {"486 model 0: no suffix",
         "GenuineIntel",
         0x0400,
         {"INT", "i486", "/SLe", 4, 0, 0, "GenuineIntel"}},
        {"486 model 6: no suffix",
         "GenuineIntel",
         0x0461,
         {"INT", "i486", "/SLe", 4, 6, 1, "GenuineIntel"}},
        {"Intel 486 model 14 is no Am5x86",
         "GenuineIntel",
         0x04E0,
         {"INT", "i486", "/SLe", 4, 14, 0, "GenuineIntel"}},
        {"Intel 486 model 15",
         "GenuineIntel",
         0x04F0,
         {"INT", "i486", "/SLe", 4, 15, 0, "GenuineIntel"}},
        {"486 suffixes",
         "GenuineIntel",
         0x0470,
         {"INT", "i486DX2-WB", "/SLe", 4, 7, 0, "GenuineIntel"}},
        {"486 DX4-WB",
         "GenuineIntel",
         0x0490,
         {"INT", "i486DX4-WB", "/SLe", 4, 9, 0, "GenuineIntel"}},
        {"486 SL", "GenuineIntel", 0x0440, {"INT", "i486SL", "/SLe", 4, 4, 0, "GenuineIntel"}},
        {"486 SX2", "GenuineIntel", 0x0450, {"INT", "i486SX2", "/SLe", 4, 5, 0, "GenuineIntel"}},
        {"unknown vendor 486",
         "NexGenDriven",
         0x0430,
         {"???", "486DX2", "/SLe", 4, 3, 0, "NexGenDriven"}},
        {"IBM with CPUID",
         "IBM IBM IBM ",
         0x0420,
         {"IBM", "IBM486SX", "/SLe", 4, 2, 0, "IBM IBM IBM "}},
        {"UMC family 5", "UMC UMC UMC ", 0x0521, {"UMC", "UM586", "", 5, 2, 1, "UMC UMC UMC "}},
        {"IBM family 5", "IBM IBM IBM ", 0x0521, {"IBM", "IBM586", "", 5, 2, 1, "IBM IBM IBM "}},
        {"AMD model 5 is a 5k86",
         "AuthenticAMD",
         0x0550,
         {"AMD", "AMD 5k86", "", 5, 5, 0, "AuthenticAMD"}},
        {"AMD model 7 is a 6k86",
         "AuthenticAMD",
         0x0570,
         {"AMD", "AMD 6k86", "", 5, 7, 0, "AuthenticAMD"}},
        {"Pentium model 3 (OverDrive): no detail",
         "GenuineIntel",
         0x2531,
         {"INT", "Pentium", "", 5, 3, 1, "GenuineIntel"}},
        {"P5 stepping without a name",
         "GenuineIntel",
         0x0514,
         {"INT", "Pentium", " P5Step 4", 5, 1, 4, "GenuineIntel"}},
        {"OverDrive, stepping without a name",
         "GenuineIntel",
         0x252C,
         {"INT", "Pentium", "P54C ODPStep 12", 5, 2, 12, "GenuineIntel"}},
        {"type 3 is no OverDrive",
         "GenuineIntel",
         0x3525,
         {"INT", "Pentium", "P54C C2-Step", 5, 2, 5, "GenuineIntel"}},
        {"AMD family 6",
         "AuthenticAMD",
         0x0661,
         {"AMD", "AMD-K6", " Fam:06 Mod:06 Step:01", 6, 6, 1, "AuthenticAMD"}},
        {"UMC family 6",
         "UMC UMC UMC ",
         0x0600,
         {"UMC", "UM686", " Fam:06 Mod:00 Step:00", 6, 0, 0, "UMC UMC UMC "}},
        {"family 6 of no known vendor: no name",
         "CentaurHauls",
         0x06A5,
         {"???", "", " Fam:06 Mod:0A Step:05", 6, 10, 5, "CentaurHauls"}},
        {"IBM family 6: no name",
         "IBM IBM IBM ",
         0x0600,
         {"IBM", "", " Fam:06 Mod:00 Step:00", 6, 0, 0, "IBM IBM IBM "}},
        {"family 15",
         "GenuineIntel",
         0x0F07,
         {"INT", "unbekannt", "Fam:0F Mod: 00 Step:07", 15, 0, 7, "GenuineIntel"}},
        {"family 0",
         "GenuineIntel",
         0x00AB,
         {"INT", "unbekannt", "Fam:00 Mod: 0A Step:0B", 0, 10, 11, "GenuineIntel"}},
        {"family 7",
         "AuthenticAMD",
         0x07F0,
         {"AMD", "unbekannt", "Fam:07 Mod: 0F Step:00", 7, 15, 0, "AuthenticAMD"}},
        {"a short vendor prefix",
         "GenXineIntel",
         0x0619,
         {"INT", "PPro", " Fam:06 Mod:01 Step:09", 6, 1, 9, "GenXineIntel"}},
    };
    for (const SignatureCase& c : cases) {
        // Declared before the machine in the same scope, so it is destroyed after it and the
        // machine's pointer stays valid for the whole iteration.
        SimProcessorDefinition definition = processor(c.vendor, c.signature);
        SimMachine machine = machine_with(definition);
        expect_info(identify(machine), c.expected, c.what);
    }
}

TEST(ProcessorIdentification, VendorStringKeepsZeroBytesAndSignatureFields) {
    // The literal holds 12 characters, two of them zero bytes at positions 3 and 9. A vendor
    // string handled as a C string would end after "Gen".
    SimProcessorDefinition definition = processor("Gen\0ineIn\0el", 0x2619);
    // The eight hex digits all differ, so bytes swapped or lost on the way into the record would
    // show.
    definition.features = 0x12345678;
    SimMachine machine = machine_with(definition);
    Identified r = identify(machine);
    // The explicit 12 matters: without it the expected string would end at the first zero byte,
    // and the comparison would be with "Gen".
    EXPECT_EQ(str(r.info.vendor_string), std::string("Gen\0ineIn\0el", 12));
    EXPECT_EQ(str(r.info.vendor_code), "INT");
    // The type is the digit above the family: 0x2619 gives type 2, family 6, model 1, stepping 9.
    EXPECT_EQ(r.info.processor_type, 2);
    EXPECT_EQ(r.info.feature_flags, 0x12345678u);
}

TEST(ProcessorIdentification, StartUpAcceptsOnlyIntelFamilySix) {
    EXPECT_EQ(str(identify("ppro").info.vendor_code), "INT");
    for (const char* cpu :
         {"pentium", "pentium4", "via-c3", "cx486-nocpuid", "ibm-nocpuid", "i486-float"}) {
        SCOPED_TRACE(cpu);
        SimMachine machine = fresh_machine("natoma", cpu);
        // Runs the program with a parameter instead of calling the identification alone, because
        // the refusal belongs to start-up. It must end in an orderly way, with exit status 6 and
        // the message on the screen, not in a crash.
        Outcome refused = run_params(machine, {"Z"});
        EXPECT_FALSE(refused.result.crashed) << refused.result.crash_message;
        EXPECT_EQ(refused.result.status, 6);
        EXPECT_NE(refused.screen.find("Sorry, I'm only responsible for PPro"), std::string::npos)
            << refused.screen;
        // Refused before any command ran: no MSR but the IBM probe's.
        for (const std::string& line : lines_starting_with(refused.log, "rdmsr")) {
            EXPECT_EQ(line.rfind("rdmsr 00001000", 0), 0u) << line;
        }
    }
}

// ---- Identification over a run ----

TEST(ProcessorIdentification, RepeatedCallsGiveTheSameRecord) {
    for (const char* cpu : {"ppro", "cx486-nocpuid", "ibm-nocpuid", "i486-float"}) {
        SCOPED_TRACE(cpu);
        SimMachine machine = fresh_machine("natoma", cpu);
        ProcessorInfo first{};
        ProcessorInfo second{};
        run_body(machine, [&] {
            identify_processor(first);
            // The second call starts from a filled record, not a zeroed one, and with working_info
            // as the first call left it. A result that depended on leftovers would differ between
            // the two records.
            second = first;
            identify_processor(second);
        });
        EXPECT_EQ(str(first.name), str(second.name));
        EXPECT_EQ(str(first.vendor_code), str(second.vendor_code));
        EXPECT_EQ(str(first.detail), str(second.detail));
        EXPECT_EQ(str(first.vendor_string), str(second.vendor_string));
        EXPECT_EQ(first.family, second.family);
        EXPECT_EQ(first.model, second.model);
        EXPECT_EQ(first.stepping, second.stepping);
    }
}

// The record is filled with recognisable values first, so that a field written and a field left
// alone can be told apart. For an unknown processor name, vendor code, detail and family are set;
// vendor string, model and stepping keep what the caller had, so after "unbekannt" they may
// describe an earlier processor.
TEST(ProcessorIdentification, UnknownProcessorKeepsTheRecordsOtherFields) {
    SimMachine machine = fresh_machine("natoma", "i486-float");
    ProcessorInfo info{};
    text_assign(info.vendor_string, "earlier");
    text_assign(info.vendor_code, "INT");
    text_assign(info.detail, "old");
    info.family = 6;
    info.model = 1;
    info.stepping = 9;
    run_body(machine, [&] { identify_processor(info); });
    EXPECT_EQ(str(info.name), "unbekannt");
    EXPECT_EQ(str(info.vendor_code), "");
    EXPECT_EQ(str(info.detail), "");
    EXPECT_EQ(info.family, 0);
    // The CPUID step puts "NONE" into working_info for this processor, yet the record keeps
    // "earlier": the working copy is not handed over when no method succeeds.
    EXPECT_EQ(str(info.vendor_string), "earlier");
    EXPECT_EQ(info.model, 1);
    EXPECT_EQ(info.stepping, 9);
}

TEST(ProcessorIdentification, ProcessorWithoutCpuidIsTrappedAndNamedNone) {
    SimMachine machine = fresh_machine("natoma", "i486-float");
    // Both flags start as true, so the false expected below must have been written by the calls.
    bool available = true;
    bool with_cpuid = true;
    Outcome outcome = run_body(machine, [&] {
        CpuidRegisters regs;
        run_cpuid(0, regs, available);
        with_cpuid = identify_with_cpuid();
    });
    EXPECT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
    EXPECT_FALSE(available);
    EXPECT_FALSE(with_cpuid);
    EXPECT_EQ(str(working_info.vendor_string), "NONE");
    EXPECT_EQ(str(working_info.name), "unbekannt");
    // This text stays in working_info for later steps. When the IBM probe then succeeds it shows
    // up in the result, as in the ibm-nocpuid row; when nothing succeeds, the record gets an empty
    // detail instead.
    EXPECT_EQ(str(working_info.detail), "no CPUID");
    EXPECT_EQ(str(working_info.vendor_code), "");
    // One invalid-opcode exception from run_cpuid and one from identify_with_cpuid. The latter
    // gives up after leaf 0; asking for leaf 1 as well would make a third.
    EXPECT_EQ(lines_starting_with(outcome.log, "#UD -> vector 06 0FFF:").size(), 2u);
}

// ---- The IBM probe ----

TEST(ProcessorIdentification, IbmProbeOnRdmsrWithoutRegister1000IsNotIbm) {
    // CPUID says Cyrix, but neither sign of one shows: the IBM probe runs on
    // a processor that has RDMSR and answers 1000h with #GP.
    SimProcessorDefinition definition = processor("CyrixInstead", 0x0520);
    SimMachine machine = machine_with(definition);
    Identified r = identify(machine);
    // CPUID did answer with family 5 and a vendor, but none of it reaches the record: once the
    // Cyrix and IBM probes both fail, the processor counts as unknown.
    expect_info(r, {"", "unbekannt", "", 0, 0, 0, ""}, "cyrix vendor, no Cyrix signs");
    EXPECT_EQ(lines_starting_with(r.log, "rdmsr 00001000 faults").size(), 1u);
    EXPECT_EQ(lines_starting_with(r.log, "#GP -> vector 0D 0FFF:").size(), 1u);
    // Interrupts are off while the probe's handler is on vector 0Dh (IRQ 5).
    std::vector<std::string> around;
    for (const std::string& line : r.log) {
        if (line == "cli" || line == "sti" || line.rfind("set vector 0D", 0) == 0 ||
            line.rfind("rdmsr", 0) == 0) {
            around.push_back(line);
        }
    }
    // Must stop the test if it fails, since end() - 5 on a shorter list would point before its
    // beginning.
    ASSERT_GE(around.size(), 5u);
    // The Cyrix probe ran earlier and logged CLI and STI lines too, so only the last five entries
    // belong to the IBM probe.
    std::vector<std::string> tail(around.end() - 5, around.end());
    EXPECT_EQ(tail[0], "cli");
    EXPECT_EQ(tail[1].rfind("set vector 0D := 0FFF:", 0), 0u) << tail[1];
    EXPECT_EQ(tail[2], "rdmsr 00001000 faults");
    // The old handler goes back before STI. In the reverse order an IRQ 5 arriving in between
    // would land in the probe's exception handler.
    EXPECT_EQ(tail[3].rfind("set vector 0D := F000:", 0), 0u) << tail[3];
    EXPECT_EQ(tail[4], "sti");
}

TEST(ProcessorIdentification, CpuidCyrixWithoutCyrixSignsCanStillBeIbm) {
    // The IBM name goes with what CPUID put into the record.
    SimProcessorDefinition definition = processor("CyrixInstead", 0x0432);
    definition.ibm_msr = true;
    SimMachine machine = machine_with(definition);
    Identified r = identify(machine);
    // The probe replaces just name and vendor code. Detail, family, model and stepping come from
    // the signature 0x0432, and the vendor string stays "CyrixInstead".
    expect_info(r, {"IBM", "IBM", "/SLe", 4, 3, 2, "CyrixInstead"}, "CPUID Cyrix, MSR 1000h");
    EXPECT_EQ(r.info.feature_flags, definition.features);
}

TEST(ProcessorIdentification, IbmProbeReadsRegister1000) {
    SimMachine machine = fresh_machine("natoma", "ibm-nocpuid");
    bool ibm = false;
    Outcome outcome = run_body(machine, [&] { ibm = probe_ibm(); });
    EXPECT_TRUE(ibm);
    EXPECT_EQ(str(working_info.name), "IBM");
    EXPECT_EQ(str(working_info.vendor_code), "IBM");
    // The arrow in the prefix restricts this to a read that returned a value; a faulting one is
    // logged with "faults" instead. The next check confirms that no exception line appeared.
    EXPECT_EQ(lines_starting_with(outcome.log, "rdmsr 00001000 -> ").size(), 1u);
    EXPECT_TRUE(lines_starting_with(outcome.log, "#").empty());
}

// ---- What every probe leaves behind ----

TEST(ProcessorIdentification, EveryProbeRestoresVectorsMaskAndInterruptFlag) {
    // Lambdas without captures convert to plain function pointers. identify_processor needs such a
    // wrapper because it takes a record and so does not fit the signature of the three probes. The
    // order must match probe_names, and the loop below counts to 4 for both arrays.
    bool (*const probes[])() = {
        [] {
            ProcessorInfo info{};
            identify_processor(info);
            return true;
        },
        identify_with_cpuid,
        probe_cyrix,
        probe_ibm,
    };
    const char* const probe_names[] = {"identify_processor", "identify_with_cpuid", "probe_cyrix",
                                       "probe_ibm"};
    for (const SimProcessorModel& model : sim_processor_models()) {
        for (size_t p = 0; p < 4; ++p) {
            // Three masks show that a probe writes back the value it found and not a constant. FFh
            // is also a special case for the Cyrix probe: a floating port reads FFh, so its first
            // read then equals the mask.
            for (uint8_t mask : {uint8_t{0xB8}, uint8_t{0x00}, uint8_t{0xFF}}) {
                // With interrupts off at the start, a probe that simply ended in STI would be
                // caught by the flag comparison below.
                for (bool interrupts_on : {true, false}) {
                    SCOPED_TRACE(std::string(model.name) + " " + probe_names[p] + " mask " +
                                 hex_text(mask, 2) + (interrupts_on ? " sti" : " cli"));
                    SimMachine machine = fresh_machine("natoma", model.name);
                    machine.pic_mask = mask;
                    SimMachine before;
                    SimMachine after;
                    Outcome outcome = run_body(machine, [&] {
                        if (!interrupts_on) {
                            machine.flags &= static_cast<uint16_t>(~FLAGS_INTERRUPT);
                        }
                        // Both snapshots are copies of the whole machine, taken directly around
                        // the probe inside the body, so changes made by the start or end of the
                        // run do not count.
                        before = machine;
                        probes[p]();
                        after = machine;
                    });
                    // After a crash the second snapshot may never have been taken, so the
                    // comparisons would mean nothing. The assertion leaves the whole test, not
                    // just this iteration.
                    ASSERT_FALSE(outcome.result.crashed) << outcome.result.crash_message;
                    EXPECT_TRUE(far_pointer_equal(before.vectors[0x06], after.vectors[0x06]));
                    EXPECT_TRUE(far_pointer_equal(before.vectors[0x0D], after.vectors[0x0D]));
                    EXPECT_EQ(after.flags & FLAGS_INTERRUPT, before.flags & FLAGS_INTERRUPT);
                    EXPECT_EQ(after.pic_mask, mask);
                    // Nothing but the ports' own registers and the flags changed.
                    after.flags = before.flags;
                    after.cyrix_index = before.cyrix_index;
                    EXPECT_TRUE(after.same_state(before));
                }
            }
        }
    }
}

// ---- The Cyrix probe's port sequences ----

TEST(CyrixProbe, SimulatedDataPortNeedsAFreshIndexForEveryAccess) {
    // A Cyrix processor takes a 23h access only right after an index write
    // at 22h, and only for its own indexes (C0h up); anything else goes
    // off-chip. A probe that skipped an index write would read FFh here.
    SimMachine machine = fresh_machine("natoma", "cx486-nocpuid");
    std::vector<uint8_t> reads;
    run_body(machine, [&] {
        port_write(CYRIX_INDEX_PORT, 0xFE);
        reads.push_back(port_read(CYRIX_DATA_PORT)); // DIR0
        reads.push_back(port_read(CYRIX_DATA_PORT)); // no index: off-chip
        port_write(CYRIX_INDEX_PORT, 0xC2);
        port_write(CYRIX_DATA_PORT, 0x77);
        port_write(CYRIX_DATA_PORT, 0x55); // no index: lost
        port_write(CYRIX_INDEX_PORT, 0xC2);
        reads.push_back(port_read(CYRIX_DATA_PORT));
        port_write(CYRIX_INDEX_PORT, 0x20); // not a Cyrix index
        port_write(CYRIX_DATA_PORT, 0x11);
        port_write(CYRIX_INDEX_PORT, 0x20);
        reads.push_back(port_read(CYRIX_DATA_PORT));
    });
    // In order: DIR0 of this model, the read without an index, register C2h, which still holds 77h
    // because the 55h was lost, and the foreign index. The extra parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(reads, (std::vector<uint8_t>{0x1A, 0xFF, 0x77, 0xFF}));
    // The 11h sent after index 20h went off-chip and was not stored.
    EXPECT_EQ(machine.cyrix_registers[0x20], 0xFF);
}

struct ProbeRun {
    bool result;
    Outcome outcome;
    std::vector<std::string> ports; // port accesses, CLI and STI of the probe only
};

// Takes a plain function pointer, so a test can pass a probe itself or a lambda without captures
// that first prepares working_info. That preparation then happens inside the run, directly before
// the probe.
ProbeRun run_probe(SimMachine& machine, bool (*probe)()) {
    ProbeRun run{};
    std::vector<std::string> log;
    run.outcome = run_body(machine, [&] {
        size_t mark = machine.log.size();
        run.result = probe();
        log.assign(machine.log.begin() + static_cast<long>(mark), machine.log.end());
    });
    run.ports = port_accesses(log);
    return run;
}

// Sixteen entries, one for each register from C0h to CFh, as scan requires. Tests copy it and
// overwrite the registers that answer.
const std::vector<std::string> ALL_FLOATING(16, "FF");

TEST(CyrixProbe, MirrorOfTheInterruptControllerIsNoCyrix) {
    SimMachine machine = fresh_machine("natoma", "i486-mirror");
    ProbeRun run = run_probe(machine, probe_cyrix);
    EXPECT_FALSE(run.result);
    // The first data read gives B8h, the same as the mask, which could be a coincidence. So all
    // lines are masked with FFh and the port is read again: it follows to FFh, which proves a
    // mirror of port 21h. The probe ends here without a scan, after restoring interrupts and the
    // mask.
    std::vector<std::string> expected = {
        "in 21 -> B8",  "cli",         "out 22 := C0", "in 23 -> B8",  "out 21 := FF",
        "out 22 := C0", "in 23 -> FF", "sti",          "out 21 := B8",
    };
    EXPECT_EQ(run.ports, expected);
    EXPECT_EQ(machine.pic_mask, 0xB8);
    EXPECT_TRUE((machine.flags & FLAGS_INTERRUPT) != 0);
}

TEST(CyrixProbe, FloatingPortsAreScannedAndGiveNoCyrix) {
    SimMachine machine = fresh_machine("natoma", "i486-float");
    ProbeRun run = run_probe(machine, probe_cyrix);
    EXPECT_FALSE(run.result);
    // The first read (FFh) differs from the mask: straight on to the scan.
    std::vector<std::string> expected =
        concat({"in 21 -> B8", "cli", "out 22 := C0", "in 23 -> FF"}, scan(ALL_FLOATING));
    EXPECT_EQ(run.ports, expected);
}

TEST(CyrixProbe, MaskLookalikeThatSurvivesMaskingGoesOnToTheScan) {
    // Configuration register C0h happens to hold the mask's value; once all
    // lines are masked it still reads B8h, so it is no mirror.
    SimProcessorDefinition definition = processor(nullptr, 0);
    definition.ports = SimPortPair::CyrixRegisters;
    definition.answering = 1;
    SimMachine machine = machine_with(definition);
    // Set after machine_with, whose reset has already run. It equals the starting mask on purpose,
    // to send the probe into the second read with all lines masked.
    machine.cyrix_registers[0xC0] = 0xB8;
    ProbeRun run = run_probe(machine, probe_cyrix);
    EXPECT_FALSE(run.result); // one answering register is not enough
    std::vector<std::string> answers = ALL_FLOATING;
    answers[0] = "B8";
    // Unlike the path where the first read differs, this one has changed the mask, so STI and the
    // mask write come before the scan, which then does its own CLI, STI and mask write.
    std::vector<std::string> expected =
        concat({"in 21 -> B8", "cli", "out 22 := C0", "in 23 -> B8", "out 21 := FF", "out 22 := C0",
                "in 23 -> B8", "sti", "out 21 := B8"},
               scan(answers));
    EXPECT_EQ(run.ports, expected);
}

TEST(CyrixProbe, MoreThanFourAnsweringRegistersMeanCyrix) {
    struct Case {
        uint8_t answering;
        bool cyrix;
    };
    // 4 and 5 lie on either side of the limit; 0 and 16 are the ends of the range.
    for (Case c : {Case{0, false}, Case{4, false}, Case{5, true}, Case{16, true}}) {
        SCOPED_TRACE(static_cast<int>(c.answering));
        // Intel-like division flags: only the scan can tell.
        SimProcessorDefinition definition = processor(nullptr, 0);
        definition.ports = SimPortPair::CyrixRegisters;
        definition.answering = c.answering;
        definition.dir0 = 0x1B;
        definition.dir1 = 0x33;
        SimMachine machine = machine_with(definition);
        ProbeRun run = run_probe(machine, probe_cyrix);
        EXPECT_EQ(run.result, c.cyrix);
        std::vector<std::string> answers = ALL_FLOATING;
        for (int i = 0; i < c.answering; ++i) {
            // The expected answers are taken from the simulated registers, so the test does not
            // depend on their contents. The first must differ from B8h, though, or the probe would
            // take the mirror path and log more accesses.
            answers[static_cast<size_t>(i)] = hex_text(machine.cyrix_registers[0xC0 + i], 2);
        }
        std::vector<std::string> expected = {"in 21 -> B8", "cli", "out 22 := C0",
                                             "in 23 -> " + answers[0]};
        expected = concat(expected, scan(answers));
        // DIR0 and DIR1 are read only once the scan has decided for Cyrix, so a negative case must
        // end with the scan.
        if (c.cyrix) {
            expected =
                concat(expected, {"out 22 := FE", "in 23 -> 1B", "out 22 := FF", "in 23 -> 33"});
            EXPECT_EQ(str(working_info.name), "CX486DX2");
            EXPECT_EQ(working_info.model, 0x1B);
            EXPECT_EQ(working_info.stepping, 0x33);
        }
        EXPECT_EQ(run.ports, expected);
    }
}

TEST(CyrixProbe, DivisionSignSkipsTheMirrorTestAndReadsDirWithoutCli) {
    SimMachine machine = fresh_machine("natoma", "cx486-nocpuid");
    ProbeRun run = run_probe(machine, probe_cyrix);
    EXPECT_TRUE(run.result);
    std::vector<std::string> answers;
    for (int i = 0; i < 16; ++i) {
        answers.push_back(hex_text(machine.cyrix_registers[0xC0 + i], 2));
    }
    // The scan runs even though the division has already shown a Cyrix; just the mirror test is
    // left out. The two DIR reads come after the scan's STI, each with an index write of its own.
    std::vector<std::string> expected =
        concat(concat({"in 21 -> B8"}, scan(answers)),
               {"out 22 := FE", "in 23 -> 1A", "out 22 := FF", "in 23 -> 05"});
    EXPECT_EQ(run.ports, expected);
}

TEST(CyrixProbe, DivisionSignAloneIsEnough) {
    // Flags unchanged, nothing answers: DIR0 and DIR1 read FFh.
    SimMachine machine = fresh_machine("natoma", "cx486slc");
    // The scan finds no answering register, yet the result is true: the division sign and the
    // register count are alternatives. The FFh read for DIR0 is then looked up like any other
    // value and yields the name and "/DLC/S".
    ProbeRun run = run_probe(machine, probe_cyrix);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(str(working_info.name), "Cx486SLC");
    EXPECT_EQ(str(working_info.detail), "/DLC/S");
    EXPECT_EQ(working_info.family, 4);
    EXPECT_EQ(working_info.model, 0xFF);
    EXPECT_EQ(working_info.stepping, 0xFF);
    EXPECT_EQ(str(working_info.vendor_code), "CYR");
}

TEST(CyrixProbe, NoSignLeavesWorkingInfoUntouched) {
    SimMachine machine = fresh_machine("natoma", "i486-float");
    // The probes share working_info, so a failing Cyrix probe must not disturb what CPUID stored
    // there. The IBM probe builds on it: a processor it recognises keeps the earlier detail,
    // family and model.
    ProbeRun run = run_probe(machine, [] {
        text_assign(working_info.name, "before");
        working_info.family = 9;
        return probe_cyrix();
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(str(working_info.name), "before");
    EXPECT_EQ(working_info.family, 9);
}

TEST(CyrixProbe, NamesByDir0) {
    struct Case {
        uint8_t dir0;
        const char* name;
        uint8_t family;
        const char* detail;
    };
    // The families follow ranges: 28h to 2Fh is 5, 30h to 3Fh is 6, 40h to 4Fh is 7, 50h to 5Fh is
    // 8, tested at their edges. Values without a name of their own become "Cyrix " plus two hex
    // digits with family 4; 27h, just below the 5x86 range, gives "Cyrix 27".
    const Case cases[] = {
        {0x00, "Cx486??", 4, ""},        {0x01, "Cx486DLC", 4, ""},
        {0x02, "Cx486SLC2", 4, ""},      {0x03, "Cx486DLC2", 4, ""},
        {0x04, "Cx486SRx", 4, ""},       {0x05, "Cx486DRx", 4, ""},
        {0x06, "Cx486SRx2", 4, ""},      {0x07, "Cx486DRx2", 4, ""},
        {0x10, "Cx486S (B)", 4, ""},     {0x11, "Cx486S2 (B)", 4, ""},
        {0x12, "Cx486Se (B)", 4, ""},    {0x13, "CX486S2e (B)", 4, ""},
        {0x1A, "CX486DX", 4, ""},        {0x1B, "CX486DX2", 4, ""},
        {0x1F, "CX486DX4", 4, ""},       {0x28, "C5x86", 5, ""},
        {0x2F, "C5x86", 5, ""},          {0x30, "C6x86", 6, ""},
        {0x31, "C6x86", 6, ""},          {0x3F, "C6x86", 6, ""},
        {0x40, "C7x86", 7, ""},          {0x4F, "C7x86", 7, ""},
        {0x50, "C8x86", 8, ""},          {0x55, "C8x86", 8, ""},
        {0x5F, "C8x86", 8, ""},          {0x8F, "TIdx4", 4, ""},
        {0xFD, "Cx486SLC/DLC", 4, ""},   {0xFE, "Cx486S (A)", 4, ""},
        {0xFF, "Cx486SLC", 4, "/DLC/S"}, {0x20, "Cyrix 20", 4, ""},
        {0x08, "Cyrix 08", 4, ""},       {0x27, "Cyrix 27", 4, ""},
        {0x60, "Cyrix 60", 4, ""},       {0x8E, "Cyrix 8E", 4, ""},
        {0xFC, "Cyrix FC", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex_text(c.dir0, 2));
        // This model shows the division sign, so the probe succeeds whatever DIR0 holds, and DIR0
        // can be set freely for each case.
        SimMachine machine = fresh_machine("natoma", "cx486-nocpuid");
        machine.cyrix_registers[0xFE] = c.dir0;
        machine.cyrix_registers[0xFF] = 0x42;
        ProbeRun run = run_probe(machine, [] {
            // A leftover detail must not survive: the probe sets it to "/DLC/S" for FFh and to an
            // empty text for the other values here.
            text_assign(working_info.detail, "stale");
            return probe_cyrix();
        });
        ASSERT_TRUE(run.result);
        EXPECT_EQ(str(working_info.name), c.name);
        EXPECT_EQ(working_info.family, c.family);
        // Model and stepping are the raw register bytes, not split into digits as with a CPUID
        // signature.
        EXPECT_EQ(working_info.model, c.dir0);
        EXPECT_EQ(working_info.stepping, 0x42);
        EXPECT_EQ(str(working_info.detail), c.detail);
    }
}

// The record joins two sources: vendor string, type and feature flags remain from CPUID, while the
// register probe writes the name, family, model and stepping over CPUID's values.
TEST(CyrixProbe, CpuidCyrixKeepsCpuidVendorTypeAndFlags) {
    SimMachine machine = fresh_machine("natoma", "cyrix-6x86");
    Identified r = identify(machine);
    EXPECT_EQ(str(r.info.vendor_string), "CyrixInstead");
    EXPECT_EQ(r.info.feature_flags, 0x00000001u);
    EXPECT_EQ(r.info.processor_type, 0);
    // Named from DIR0, not from the CPUID family 5.
    EXPECT_EQ(r.info.family, 6);
}

} // namespace
