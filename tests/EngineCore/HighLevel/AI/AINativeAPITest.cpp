// The native API table: the one list of functions, the slots registration
// fills, identifiers and shared callbacks.
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/AI/AIStack.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// The kind decides which checks a row gets. Both unslotted macros map to kRowUnslotted, while the
// slotted native-only rows keep a kind of their own.
enum RowKind
{
    kRowFunction,
    kRowNativeOnly,
    kRowShared,
    kRowUnslotted,
    kRowEmpty,
};

// Unslotted rows carry slot 0; empty rows carry blank names and identifier 0, so neither value may
// be checked before looking at eKind.
struct Row
{
    RowKind eKind;
    std::string sPackage;
    std::string sFunction;
    uint32 iSlot;
    uint32 iIdentifier;
};

// Both ends are inclusive: a slot equal to iFirst or iLast belongs to the package.
struct PackageRun
{
    std::string sPackage;
    uint32 iFirst;
    uint32 iLast;
};

// The table's rows as the .def lists them, package runs apart.
void ReadTable(std::vector<Row>& aRows, std::vector<PackageRun>& aRuns)
{
// Each macro turns one line of the .def into a push_back on the two vectors, so the include
// further down has to stay inside this function body. The # operator keeps the names as text, and
// trailing arguments are dropped.
#define QEL_API_PACKAGE_BEGIN(package, cls, first, last, constants) aRuns.push_back({#package, first, last});
#define QEL_API_FUNCTION(package, function, slot, id, ...) aRows.push_back({kRowFunction, #package, #function, slot, id});
#define QEL_API_NATIVE_ONLY(package, function, slot, id, ...)                                               \
    aRows.push_back({kRowNativeOnly, #package, #function, slot, id});
#define QEL_API_SHARED(package, function, slot, id) aRows.push_back({kRowShared, #package, #function, slot, id});
#define QEL_API_UNSLOTTED(package, function, id, ...) aRows.push_back({kRowUnslotted, #package, #function, 0, id});
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, ...)                                           \
    aRows.push_back({kRowUnslotted, #package, #function, 0, id});
#define QEL_API_EMPTY(slot) aRows.push_back({kRowEmpty, "", "", slot, 0});
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
}

// EXPECT_TRUE is used because ASSERT_TRUE returns without a value and would not compile in a
// function that returns a pointer.
std::unique_ptr<AINativeAPI> FilledTable()
{
    std::unique_ptr<AINativeAPI> p(new AINativeAPI());
    EXPECT_TRUE(AIStack::RegisterNativeAPICallbacks(p.get()));
    return p;
}

// Only the address matters: the tests compare it with slot contents and never call it, so the
// returned number is not checked.
int MarkerCallback(int, const QelX::AIVariable*, QelX::AIVariable*)
{
    return 7;
}

} // namespace

TEST(AINativeAPITable, EverySlotOnceInAlphabeticalContiguousPackageRuns)
{
    std::vector<Row> aRows;
    std::vector<PackageRun> aRuns;
    ReadTable(aRows, aRuns);

    ASSERT_EQ(34u, aRuns.size());
    for (size_t i = 1; i < aRuns.size(); i++)
    {
        // Strict ordering also rules out a package that appears in two runs, which the lookup by
        // name below relies on.
        EXPECT_LT(aRuns[i - 1].sPackage, aRuns[i].sPackage);
        EXPECT_LT(aRuns[i - 1].iLast, aRuns[i].iFirst);
    }
    EXPECT_EQ(1u, aRuns.front().iFirst);
    EXPECT_EQ(1425u, aRuns.back().iLast);

    // Slots in ascending order, each exactly once; every named slot inside
    // its package's run.
    uint32 iExpected = 1, iFilled = 0, iRegistrations = 0;
    std::vector<uint32> aEmpty;
    std::set<uint32> oIdentifiers;
    for (const Row& o : aRows)
    {
        if (o.eKind != kRowEmpty)
        {
            // insert reports false for a duplicate. Unslotted rows are included, so identifiers
            // must be unique over the whole table.
            EXPECT_TRUE(oIdentifiers.insert(o.iIdentifier).second) << o.sFunction;
            iRegistrations++;
        }
        // An unslotted row counts as a registration but has no place in the slot sequence; its
        // slot 0 would fail the check below and reset the expected number to 1.
        if (o.eKind == kRowUnslotted) continue;
        EXPECT_EQ(iExpected, o.iSlot) << o.sPackage << "." << o.sFunction;
        // Continues from the slot actually read, so one gap fails once: if slot 5 were missing,
        // row 6 would fail and row 7 would match again.
        iExpected = o.iSlot + 1;
        if (o.eKind == kRowEmpty)
        {
            aEmpty.push_back(o.iSlot);
            continue;
        }
        iFilled++;
        bool bInRun = false;
        for (const PackageRun& r : aRuns)
            if (r.sPackage == o.sPackage) bInRun = o.iSlot >= r.iFirst && o.iSlot <= r.iLast;
        EXPECT_TRUE(bInRun) << o.sPackage << "." << o.sFunction;
    }
    // One past the last slot, 1425. Of those 1425 slots 7 are empty, which leaves 1418 filled; 3
    // unslotted rows bring the registrations to 1421.
    EXPECT_EQ(1426u, iExpected);
    EXPECT_EQ(1418u, iFilled);
    EXPECT_EQ(1421u, iRegistrations);
    EXPECT_EQ((std::vector<uint32>{96, 266, 267, 615, 852, 1375, 1376}), aEmpty);
}

TEST(AINativeAPITable, RegistrationFillsAllButTheEmptySlotsAndSharesOnlyTheListedCallbacks)
{
    // The capture has to exist before the table is filled, or the registration message would be
    // missed.
    QelTest::LogCapture oLog;
    std::unique_ptr<AINativeAPI> pTable = FilledTable();
    EXPECT_TRUE(oLog.Has('M', "Registered 1421 native API functions"));

    const std::set<uint32> oEmpty = {96, 266, 267, 615, 852, 1375, 1376};
    // Inverts the table, from callback to the slots holding it. The loop runs upwards, so each
    // list is ascending and can be compared directly with the expected groups.
    std::map<QelX::AIFunctionCallback, std::vector<uint32>> oSlotsOf;
    for (uint32 i = 1; i <= AINativeAPI::kSlotCount; i++)
    {
        QelX::AIFunctionCallback p = pTable->GetSlot(i);
        EXPECT_EQ(oEmpty.count(i) != 0, p == nullptr) << "slot " << i;
        if (p) oSlotsOf[p].push_back(i);
    }
    // Only these groups share one callback.
    std::set<std::vector<uint32>> oShared;
    for (const auto& o : oSlotsOf)
        if (o.second.size() > 1) oShared.insert(o.second);
    const std::set<std::vector<uint32>> oExpected = {
        {409, 435, 461, 484, 547}, {410, 436, 462, 485, 548}, {411, 437, 463, 486}, {685, 686}};
    EXPECT_EQ(oExpected, oShared);
    EXPECT_EQ(&QelX_AIScriptAPI_hud_enableTextAntialiasing, pTable->GetSlot(547));
    EXPECT_EQ(&QelX_AIScriptAPI_hud_setComponentVisible, pTable->GetSlot(348));
    EXPECT_EQ(&QelX_AIStack_Callback_cache_createFile, pTable->GetSlot(117));

    // Compiled code reads the object as words: the virtual table pointer,
    // then slot 1 onwards; there is no slot 0.
    for (uint32 i : {1u, 348u, 1425u})
    {
        QelX::AIFunctionCallback p;
        // Slot i lies i pointer sizes into the object, because the virtual table pointer takes
        // word 0; with 8-byte pointers slot 348 is at byte 2784. Adding a data member ahead of the
        // slots or a second base with virtual functions could shift them and break this.
        memcpy(&p, reinterpret_cast<const char*>(pTable.get()) + i * sizeof(void*), sizeof(p));
        EXPECT_EQ(pTable->GetSlot(i), p) << "word " << i;
    }
    // Numbers just outside 1 to 1425 must give null instead of the neighbouring word.
    EXPECT_EQ(nullptr, pTable->GetSlot(0));
    EXPECT_EQ(nullptr, pTable->GetSlot(1426));
}

TEST(AINativeAPITable, IdentifiersNameTheirSlots)
{
    struct Case
    {
        uint32 iIdentifier;
        uint32 iSlot;
    };
    // Includes every slot of the shared groups: slots may hold the same callback, yet each has its
    // own identifier. Slot 0 means that no slot exists.
    const Case aCases[] = {
        {0x0C0B94C3, 1},    {0x31C05106, 31},   {0xB225C06B, 294},  {0x8F672193, 348},  {0x7347F97E, 639},
        {0x8FE9D183, 1323}, {0xFE220246, 1425}, {0xF936556B, 409},  {0x6C0DD94E, 435},  {0x294F7C34, 461},
        {0x44533B52, 484},  {0x9FBC3D12, 547},  {0xEA48594A, 410},  {0xACCCD313, 436},  {0xCDE0AFCD, 462},
        {0xC00D67FB, 485},  {0x7C1891A9, 548},  {0x99F4877D, 411},  {0x50D8D37A, 437},  {0xE6658EF3, 463},
        {0xBB6CF8F7, 486},  {0x041A3CB1, 685},  {0xF5692F32, 686},
        // Registered, but without a slot in the engine's table.
        {0xFBFEA304, 0},    {0x08A03076, 0},    {0x8866FDD0, 0},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(c.iSlot, AINativeAPI::GetSlotOfIdentifier(c.iIdentifier)) << std::hex << c.iIdentifier;
}

TEST(AINativeAPITable, UnknownIdentifierChangesNothingAndASecondRegistrationWins)
{
    std::unique_ptr<AINativeAPI> pTable = FilledTable();
    std::vector<QelX::AIFunctionCallback> aBefore;
    // Slot i is kept at index i - 1, since slots count from 1.
    for (uint32 i = 1; i <= AINativeAPI::kSlotCount; i++) aBefore.push_back(pTable->GetSlot(i));

    // The last two are identifiers of registered functions without a slot; a registration under
    // them must be ignored just like one under a made-up number.
    for (uint32 iUnknown : {0u, 0x12345678u, 0xFFFFFFFFu, 0xFBFEA304u, 0x08A03076u})
    {
        ASSERT_EQ(0u, AINativeAPI::GetSlotOfIdentifier(iUnknown));
        pTable->RegisterCallback(iUnknown, &MarkerCallback);
    }
    for (uint32 i = 1; i <= AINativeAPI::kSlotCount; i++) EXPECT_EQ(aBefore[i - 1], pTable->GetSlot(i)) << i;

    pTable->RegisterCallback(0x8F672193, &MarkerCallback);
    EXPECT_EQ(&MarkerCallback, pTable->GetSlot(348));
    // Only the slot of that identifier: the shared label slot keeps its own.
    pTable->RegisterCallback(0x6C0DD94E, &MarkerCallback);
    EXPECT_EQ(&MarkerCallback, pTable->GetSlot(435));
    EXPECT_EQ(aBefore[409 - 1], pTable->GetSlot(409));
}
