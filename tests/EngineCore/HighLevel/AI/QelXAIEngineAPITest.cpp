// The package layer: every wrapper against a recording table, and the
// package constants against the table's lists.
#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using QelX::AIVariable;

namespace
{

// What the last call through the recording table saw.
struct Call
{
    // Slot 0 and count -1 are values no recorded call leaves behind: Record runs with slots from 1
    // up, and a wrapper passes a count of 0 or more.
    unsigned iSlot = 0;
    int iArgumentCount = -1;
    bool bArgumentsNull = false;
    bool bResultsNull = false;
    std::vector<AIVariable> aArguments;
};
// Namespace-level state, because the table holds plain function pointers and a callback has no
// object to write to. Each call overwrites the previous one, so a caller that needs it later must
// copy it.
Call oLastCall;
unsigned iCallCount = 0;
// Results the recording callbacks write, 0 for none.
int iResultsToWrite = 0;

// One function is instantiated per slot number, so the function that runs reveals which slot the
// wrapper picked. Each written result is S * 10 + i: slot 314 writes 3140 as result 0 and 3141 as
// result 1, which ties a value to both its slot and its position.
template <unsigned S>
int Record(int n, const AIVariable* pArguments, AIVariable* pResults)
{
    iCallCount++;
    oLastCall.iSlot = S;
    oLastCall.iArgumentCount = n;
    oLastCall.bArgumentsNull = pArguments == nullptr;
    oLastCall.bResultsNull = pResults == nullptr;
    // With a null pointer both ends of the range are null and the copy is empty, even if the count
    // says otherwise; the test then catches the mismatch by comparing sizes.
    oLastCall.aArguments.assign(pArguments, pArguments ? pArguments + n : nullptr);
    // A null result pointer skips the writing, yet the return value below still reports
    // iResultsToWrite.
    for (int i = 0; pResults && i < iResultsToWrite; i++) pResults[i].SetNumberValue((float)(S * 10 + i));
    return iResultsToWrite;
}

// A table of the same layout as the engine's, slot S recording S.
class RecordingAPI : public QelX::AIEngineAPI
{
public:
    // The sequence runs from 0 to kSlotCount - 1 and Fill adds 1 to each element, so array index 0
    // holds Record<1>. Slot numbers therefore start at 1 while the array starts at 0.
    RecordingAPI() { Fill(std::make_integer_sequence<unsigned, QelX::AIEngineAPISlot::kSlotCount>()); }
    // Does nothing: the constructor has already filled the slots directly.
    void RegisterCallback(Torvane::EngineCore::uint32, QelX::AIFunctionCallback) override {}

private:
    template <unsigned... I>
    void Fill(std::integer_sequence<unsigned, I...>)
    {
        const QelX::AIFunctionCallback a[] = {&Record<I + 1>...};
        // The local array gets one element per number in the sequence, which is kSlotCount, so its
        // size matches the member's exactly.
        memcpy(aSlots, a, sizeof(aSlots));
    }
    // The wrappers reach these pointers through a base class pointer and by position, so a field
    // declared before this array would shift every slot.
    QelX::AIFunctionCallback aSlots[QelX::AIEngineAPISlot::kSlotCount];
};

// Points the global table pointer at the recording table for the length of one test and then puts
// the former pointer back, so later tests in the process are not left with a pointer to a
// destroyed fixture. A test may change the global itself, since TearDown restores the value saved
// in SetUp.
class QelXPackages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pFormer = QelX::__pQelXEAPIMI;
        QelX::__pQelXEAPIMI = &oTable;
        // Both are globals that outlive a test, so they are reset here to keep one test's settings
        // out of the next.
        iResultsToWrite = 0;
        iCallCount = 0;
    }
    void TearDown() override { QelX::__pQelXEAPIMI = pFormer; }

    RecordingAPI oTable;
    QelX::AIEngineAPI* pFormer = nullptr;
};

// Distinct arguments: a number per position.
const AIVariable kArgs[10] = {AIVariable(0.5f), AIVariable(1.5f), AIVariable(2.5f), AIVariable(3.5f),
                              AIVariable(4.5f), AIVariable(5.5f), AIVariable(6.5f), AIVariable(7.5f),
                              AIVariable(8.5f), AIVariable(9.5f)};

#define QEL_TEST_ARGS_0
// Each list extends the one before it. The number in the name is pasted from the table's argument
// count, so a wrapper with a count that has no macro here, such as 7, would not compile until one
// is added.
#define QEL_TEST_ARGS_1 kArgs[0]
#define QEL_TEST_ARGS_2 QEL_TEST_ARGS_1, kArgs[1]
#define QEL_TEST_ARGS_3 QEL_TEST_ARGS_2, kArgs[2]
#define QEL_TEST_ARGS_4 QEL_TEST_ARGS_3, kArgs[3]
#define QEL_TEST_ARGS_5 QEL_TEST_ARGS_4, kArgs[4]
#define QEL_TEST_ARGS_6 QEL_TEST_ARGS_5, kArgs[5]
#define QEL_TEST_ARGS_10 QEL_TEST_ARGS_6, kArgs[6], kArgs[7], kArgs[8], kArgs[9]
// The fifth argument is an unsigned char instead of an AIVariable, which selects the wrapper
// overload that takes a space.
#define QEL_TEST_SPACE_ARGS_5 QEL_TEST_ARGS_4, (unsigned char)1

// What the table lists for a wrapper next to what the callback saw and what the wrapper returned.
// The macros below fill it by position in braces, so the order of the fields must match theirs.
struct WrapperCall
{
    std::string sName;
    unsigned iSlot;
    int iArguments;
    int iResults;
    // A copy, because the next wrapper's call overwrites oLastCall.
    Call oSeen;
    std::vector<AIVariable> aResults;
};

// For wrappers that return several values, read by index. The count comes from the table, not from
// the returned object.
template <typename R>
std::vector<AIVariable> ResultsOf(const R& r, int n)
{
    std::vector<AIVariable> a;
    for (int i = 0; i < n; i++) a.push_back(r[i]);
    return a;
}
// A wrapper with one result returns a bare AIVariable. For that type this non-template overload
// wins over the template, so the value is not indexed; the count is needed just to match the call.
std::vector<AIVariable> ResultsOf(const AIVariable& r, int)
{
    return {r};
}

// Calls every wrapper the table lists, recording what each passed.
#define QEL_TEST_RESULT_0(expr, n) (expr, std::vector<AIVariable>())
// The digit at the end is pasted from the table's result count. Variant 0 evaluates the call for
// its effect and yields an empty vector, since there is no value to read.
#define QEL_TEST_RESULT_1(expr, n) ResultsOf(expr, 1)
#define QEL_TEST_RESULT_2(expr, n) ResultsOf(expr, 2)
#define QEL_TEST_RESULT_3(expr, n) ResultsOf(expr, 3)
// With bWrite, each binding writes as many results as its wrapper takes.
std::vector<WrapperCall> CallEveryWrapper(bool bWrite)
{
    std::vector<WrapperCall> a;
// The steps must stay in this order: set how many results the callback writes, make the call, then
// copy oLastCall while it still describes that call. The braces give each expansion its own scope,
// so aResults can be declared again for every wrapper.
#define QEL_API_WRAPPER(package, function, n, r)                                                            \
    {                                                                                                        \
        iResultsToWrite = bWrite ? r : 0;                                                                    \
        std::vector<AIVariable> aResults = QEL_TEST_RESULT_##r(QelX::package.function(QEL_TEST_ARGS_##n), r); \
        a.push_back({#package "." #function, QelX::AIEngineAPISlot::package##_##function, n, r, oLastCall, aResults}); \
    }
// The same steps for wrappers whose last argument is a space. An argument list exists for five
// arguments only, so such a wrapper with another count needs its own macro first.
#define QEL_API_WRAPPER_SPACE(package, function, n, r)                                                      \
    {                                                                                                        \
        iResultsToWrite = bWrite ? r : 0;                                                                    \
        std::vector<AIVariable> aResults =                                                                   \
            QEL_TEST_RESULT_##r(QelX::package.function(QEL_TEST_SPACE_ARGS_##n), r);                         \
        a.push_back({#package "." #function, QelX::AIEngineAPISlot::package##_##function, n, r, oLastCall, aResults}); \
    }
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    return a;
}

} // namespace

TEST_F(QelXPackages, EveryWrapperCallsItsSlotWithItsCountsAndNullsWhereNone)
{
    // The first pass has the callbacks write nothing, which shows what the wrappers put in the
    // results beforehand; the second has them write every result.
    for (bool bWrite : {false, true})
    {
        iCallCount = 0;
        const std::vector<WrapperCall> aCalls = CallEveryWrapper(bWrite);
        ASSERT_EQ(217u, aCalls.size());
        // Checked together with the list size: a wrapper that made no call would leave oLastCall
        // from the wrapper before it, and the total would fall short.
        EXPECT_EQ(217u, iCallCount);
        for (const WrapperCall& c : aCalls)
        {
            // The argument count is part of the trace because overloads share a name, as
            // string.format does with 1 and 6 arguments.
            SCOPED_TRACE(c.sName + " with " + std::to_string(c.iArguments) + " arguments");
            EXPECT_EQ(c.iSlot, c.oSeen.iSlot);
            EXPECT_EQ(c.iArguments, c.oSeen.iArgumentCount);
            // Equality of two conditions checks both directions: null exactly when there are no
            // arguments, and a real pointer otherwise. The next line does the same for results.
            EXPECT_EQ(c.iArguments == 0, c.oSeen.bArgumentsNull);
            EXPECT_EQ(c.iResults == 0, c.oSeen.bResultsNull);
            // Fatal, since the loop below indexes the recorded arguments up to the listed count.
            ASSERT_EQ((size_t)c.iArguments, c.oSeen.aArguments.size());
            for (int i = 0; i < c.iArguments; i++)
            {
                // The space argument arrives as the number 1.
                const bool bSpace = c.iArguments == 5 && i == 4 &&
                                    (c.sName == "object.setTranslation" || c.sName == "object.translate");
                EXPECT_TRUE(c.oSeen.aArguments[i] == (bSpace ? AIVariable(1.0f) : kArgs[i])) << "argument " << i;
            }
            // Results the binding did not write stay nil.
            for (int i = 0; i < c.iResults; i++)
            {
                // The same formula as in Record, so a result taken from the wrong position or left
                // by another slot does not match.
                if (bWrite) EXPECT_TRUE(c.aResults[i] == AIVariable((float)(c.iSlot * 10 + i))) << "result " << i;
                else EXPECT_TRUE(c.aResults[i].IsNil()) << "result " << i;
            }
        }
    }
}

TEST_F(QelXPackages, WrappersTheGameCallsBySlot)
{
    // Typed from the package list apart from the table.
    QelX::hud.getComponent(kArgs[0], kArgs[1]);
    EXPECT_EQ(314u, oLastCall.iSlot);
    EXPECT_EQ(2, oLastCall.iArgumentCount);
    // This wrapper has no results, so it has to pass a null pointer for them, which is checked
    // below.
    QelX::hud.setComponentVisible(kArgs[0], AIVariable(true));
    EXPECT_EQ(348u, oLastCall.iSlot);
    EXPECT_TRUE(oLastCall.bResultsNull);
    QelX::string.format(kArgs[0]);
    EXPECT_EQ(1234u, oLastCall.iSlot);
    EXPECT_EQ(1, oLastCall.iArgumentCount);
    // The overload with six arguments goes to the same slot as the one with a single argument; the
    // count alone tells them apart.
    QelX::string.format(kArgs[0], kArgs[1], kArgs[2], kArgs[3], kArgs[4], kArgs[5]);
    EXPECT_EQ(1234u, oLastCall.iSlot);
    EXPECT_EQ(6, oLastCall.iArgumentCount);
    QelX::system.getOSType();
    EXPECT_EQ(1255u, oLastCall.iSlot);
    EXPECT_TRUE(oLastCall.bArgumentsNull);
    QelX::object.getTranslation(kArgs[0], kArgs[1]);
    EXPECT_EQ(793u, oLastCall.iSlot);
    QelX::scene.getFirstHitSensorWithIDInRange(kArgs[0], kArgs[1], kArgs[2], kArgs[3], kArgs[4], kArgs[5],
                                               kArgs[6], kArgs[7], kArgs[8], kArgs[9]);
    EXPECT_EQ(993u, oLastCall.iSlot);
    EXPECT_EQ(10, oLastCall.iArgumentCount);
    QelX::xml.getReceiveStatus(kArgs[0]);
    EXPECT_EQ(1423u, oLastCall.iSlot);
}

TEST_F(QelXPackages, NoTableOrAnEmptySlotLeavesTheResultsNil)
{
    QelX::__pQelXEAPIMI = nullptr;
    EXPECT_TRUE(QelX::hud.getComponent(kArgs[0], kArgs[1]).IsNil());
    // The recording table was not reached, and the nil above came from the wrapper itself.
    EXPECT_EQ(0u, iCallCount);
}

namespace
{
// The table's constant list of one package, expanded here on its own.
std::vector<AIVariable> ExpectedConstants(const std::string& sPackage)
{
    std::vector<AIVariable> a;
    // The list names a package before its constants, so this holds the package that the following
    // constant entries belong to. Entries of other packages are expanded too but fail the
    // comparison and add nothing.
    std::string sCurrent;
// Defined again with another body further down, so the included list has to undefine it at its
// end.
#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants) sCurrent = #package;
// Both ends are included. The counter is long long, so a range may end at or above 2147483647
// without overflowing.
#define QEL_API_CONSTANTS(first, last)                                                                      \
    if (sCurrent == sPackage)                                                                                \
        for (long long v = first; v <= last; v++) a.push_back(AIVariable((float)v));
// Pasting LL onto the literal makes it a 64-bit constant before the conversion to float, which
// suits values such as 2147483648 that don't fit a 32-bit int.
#define QEL_API_CONSTANT(value)                                                                             \
    if (sCurrent == sPackage) a.push_back(AIVariable((float)value##LL));
// Takes the float's exact bit pattern, so no decimal spelling can round it differently. memcpy
// moves the bits without breaking the aliasing rules.
#define QEL_API_CONSTANT_BITS(bits)                                                                         \
    if (sCurrent == sPackage)                                                                                \
    {                                                                                                        \
        const uint32_t iBits = bits;                                                                         \
        float f;                                                                                             \
        memcpy(&f, &iBits, sizeof(f));                                                                       \
        a.push_back(AIVariable(f));                                                                          \
    }
// A nil entry still takes up an index; leaving it out would shift every constant after it.
#define QEL_API_CONSTANT_NIL()                                                                              \
    if (sCurrent == sPackage) a.push_back(AIVariable());
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    return a;
}

template <typename P>
std::vector<AIVariable> ConstantsOf(const P& oPackage)
{
    std::vector<AIVariable> a;
    for (unsigned i = 0; i < P::GetConstantCount(); i++) a.push_back(oPackage[i]);
    return a;
}
// A package without constants has nothing to index, so this version avoids using operator[] on it.
// It is chosen by the exact type PackageConstants<0>, which is why the test below casts each
// package to its PackageConstants base before calling.
template <>
std::vector<AIVariable> ConstantsOf(const QelX::PackageConstants<0>&)
{
    return {};
}

// The sizes are compared first, so neither vector is read past its end. Element comparison is
// AIVariable's own, where nil equals nil but a number never equals a text.
bool SameValues(const std::vector<AIVariable>& a, const std::vector<AIVariable>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!(a[i] == b[i])) return false;
    return true;
}
} // namespace

TEST(QelXPackageConstants, EveryPackageHoldsItsListedValuesInOrder)
{
    struct Package
    {
        std::string sName;
        size_t iCount;
        std::vector<AIVariable> aValues;
    };
    std::vector<Package> aPackages;
    // The counts are the package list's own; the values are the table's.
#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants)                                         \
    aPackages.push_back({#package, constants, ConstantsOf(static_cast<const QelX::PackageConstants<constants>&>(QelX::package))});
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
    // A second, hand-written list in the table's order: adding, removing or moving a package, or
    // changing its number of constants, means updating it as well.
    const std::vector<std::pair<std::string, size_t>> aCounts = {
        {"animation", 7}, {"application", 59}, {"cache", 3},    {"camera", 5},      {"debug", 0},     {"dynamics", 6},
        {"group", 0},     {"hashtable", 0},    {"hud", 158},    {"input", 134},     {"light", 2},     {"log", 0},
        {"math", 3},      {"mesh", 3},         {"microphone", 0}, {"music", 0},     {"navigation", 0}, {"network", 6},
        {"object", 24},   {"pixelmap", 8},     {"projector", 5}, {"scene", 11},     {"sensor", 2},    {"server", 3},
        {"session", 3},   {"sfx", 0},          {"shape", 14},   {"sound", 0},       {"string", 0},    {"system", 69},
        {"table", 0},     {"user", 14},        {"video", 0},    {"xml", 0}};
    // Fatal because both lists are read with the same index below.
    ASSERT_EQ(aCounts.size(), aPackages.size());
    for (size_t i = 0; i < aPackages.size(); i++)
    {
        SCOPED_TRACE(aPackages[i].sName);
        EXPECT_EQ(aCounts[i].first, aPackages[i].sName);
        EXPECT_EQ(aCounts[i].second, aPackages[i].iCount);
        EXPECT_TRUE(SameValues(ExpectedConstants(aPackages[i].sName), aPackages[i].aValues));
    }
    // A few values as the package list gives them.
    EXPECT_TRUE(QelX::hud[155].IsNil());
    // Index 157 is the last of hud's 158 entries, so it also shows that the nil at 155 keeps its
    // place and does not pull later values forward.
    EXPECT_TRUE(QelX::hud[157] == AIVariable(67.0f));
    float fPi;
    const uint32_t iPiBits = 0x40490fdb;
    memcpy(&fPi, &iPiBits, sizeof(fPi));
    EXPECT_TRUE(QelX::math[2] == AIVariable(fPi));
    // 2147483648 is one more than a 32-bit int can hold, so a detour through int would change it.
    // A power of two, it is exact as a float.
    EXPECT_TRUE(QelX::object[13] == AIVariable(2147483648.0f));
    EXPECT_TRUE(QelX::user[6] == AIVariable(-1.0f));
    EXPECT_TRUE(QelX::network[4] == AIVariable(5354.0f));
}
