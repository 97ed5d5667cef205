// The native API table's counts of inputs and results, row by row, against
// the bindings list under tests/data/native_api.
#include "EngineCore/HighLevel/AI/NativeAPIFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// One table row reduced to text and counts. The kind is a label set by whichever macro listed the
// row, the name joins package and function with a dot, and the body is the spelling of the body
// argument, so rows can be compared without calling a binding.
struct TableRow
{
    const char* pKind;
    const char* pName;
    long long iLeast, iMost, iResults;
    const char* pBody;
};

// What the table says of each binding.
const TableRow kTableRows[] = {
#define QEL_TEST_ROW(kind, package, function, least, most, results, body)                                    \
    {kind, #package "." #function, least, most, results, #body},
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                            \
    QEL_TEST_ROW("function", package, function, least, most, results, body)
#define QEL_API_NATIVE_ONLY(package, function, slot, id, least, most, results, body)                         \
    QEL_TEST_ROW("native-only", package, function, least, most, results, body)
#define QEL_API_UNSLOTTED(package, function, id, least, most, results, body)                                 \
    QEL_TEST_ROW("unslotted", package, function, least, most, results, body)
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, least, most, results, body)                     \
    QEL_TEST_ROW("unslotted native-only", package, function, least, most, results, body)
#define QEL_API_EXPORTED(package, function, least, most, results, body)                                      \
    QEL_TEST_ROW("exported", package, function, least, most, results, body)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
#undef QEL_TEST_ROW
};

// The fixture and the table mark an open count with different constants, so kAny becomes
// QEL_API_ANY before the comparison. An ordinary count such as 2 passes through, only widened.
long long TableCount(int iFixture)
{
    return iFixture == QelTest::NativeAPI::kAny ? QEL_API_ANY : iFixture;
}

} // namespace

TEST(NativeAPITableShape, EveryBindingHasOneRowWithTheListedInputsAndResults)
{
    const auto& f = QelTest::NativeAPI::Load();
    std::map<std::string, TableRow> oRows;
    // emplace keeps the first row and returns false for a repeated name, so a duplicate is
    // reported here instead of vanishing in the map.
    for (const TableRow& r : kTableRows) EXPECT_TRUE(oRows.emplace(r.pName, r).second) << r.pName << " twice";
    EXPECT_EQ(f.aBindings.size(), oRows.size());
    for (const auto& b : f.aBindings)
    {
        SCOPED_TRACE(b.Name());
        const auto it = oRows.find(b.Name());
        // Fatal because the next line dereferences the iterator. It ends the whole test, so
        // bindings after the first one without a row go uncompared in that run.
        ASSERT_NE(oRows.end(), it) << "no row";
        const TableRow& r = it->second;
        EXPECT_EQ(TableCount(b.iLeast), r.iLeast);
        EXPECT_EQ(TableCount(b.iMost), r.iMost);
        EXPECT_EQ(TableCount(b.iResults), r.iResults);
        // The kinds of row: exported only, native-only, or a script binding.
        const std::string sKind = r.pKind;
        EXPECT_EQ(f.oUnregistered.count(b.Name()) != 0, sKind == "exported") << sKind;
        // The substring search matches both "native-only" and "unslotted native-only"; a plain
        // "unslotted" row must belong to a binding that is not native-only.
        EXPECT_EQ(b.bNativeOnly, sKind.find("native-only") != std::string::npos) << sKind;
        // A binding still without code answers what its failure answers.
        const std::string sBody = r.pBody;
        if (sBody != "Body")
        {
            EXPECT_EQ(b.bNoResultOnFailure ? "StubEmpty" : "Stub", sBody);
        }
    }
}
