// Registering every script binding into a native API table, checked against
// the lists under tests/data/native_api: a recording table and the engine's
// own, the bindings found by their exported names.
#include "EngineCore/HighLevel/AI/AINativeAPI.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/NativeAPIFixtures.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::NativeAPI::Binding;
using QelTest::NativeAPI::ExportedBindings;
using QelTest::NativeAPI::Fixtures;

namespace
{

// A plug-in-style table that keeps every registration it is handed.
class RecordingAPI : public QelX::AIEngineAPI
{
public:
    void RegisterCallback(uint32 iIdentifier, QelX::AIFunctionCallback p) override
    {
        aRows.push_back({iIdentifier, p});
    }
    std::vector<std::pair<uint32, QelX::AIFunctionCallback>> aRows;
};

std::string Hex(uint32 i)
{
    char a[16];
    snprintf(a, sizeof(a), "0x%08x", i);
    return a;
}

std::string PackageOf(const std::string& sName)
{
    return sName.substr(0, sName.find('.'));
}

} // namespace

TEST(NativeAPIRegistration, EveryRowReachesATableUnderItsIdentifierWithThePackageCounts)
{
    const Fixtures& f = QelTest::NativeAPI::Load();
    const ExportedBindings oExported;
    ASSERT_EQ((size_t)f.oTotal.iExported, f.aBindings.size());

    RecordingAPI oTable;
    QelTest::LogCapture oLog;
    EXPECT_TRUE(AIStack::RegisterNativeAPICallbacks(&oTable));
    ASSERT_EQ((size_t)f.oTotal.iRows, oTable.aRows.size());

    // Rows and distinct bindings per package; identifiers are unique.
    std::map<std::string, int> oRows;
    std::map<std::string, std::set<std::string>> oRegistered;
    std::map<std::string, int> oIdentifiersOf;
    std::map<uint32, std::string> oBindingOf;
    for (const auto& r : oTable.aRows)
    {
        const std::string sName = oExported.NameOf(r.second);
        ASSERT_FALSE(sName.empty()) << Hex(r.first) << " carries no exported binding";
        EXPECT_TRUE(oBindingOf.emplace(r.first, sName).second) << "identifier " << Hex(r.first) << " twice";
        oRows[PackageOf(sName)]++;
        oRegistered[PackageOf(sName)].insert(sName);
        oIdentifiersOf[sName]++;
    }
    EXPECT_EQ((size_t)f.oTotal.iRegistered, oIdentifiersOf.size());
    std::map<std::string, int> oExportedPerPackage;
    for (const Binding& o : f.aBindings) oExportedPerPackage[o.sPackage]++;
    ASSERT_EQ(34u, f.oPackages.size());
    for (const auto& p : f.oPackages)
    {
        SCOPED_TRACE(p.first);
        EXPECT_EQ(p.second.iExported, oExportedPerPackage[p.first]);
        EXPECT_EQ(p.second.iRows, oRows[p.first]);
        EXPECT_EQ(p.second.iRegistered, (int)oRegistered[p.first].size());
        EXPECT_EQ(p.second.iNotRegistered, p.second.iExported - (int)oRegistered[p.first].size());
    }

    // The exported bindings without a row are exactly the listed ones; the
    // others have one row each, but for the listed multiples.
    std::set<std::string> oWithoutRow;
    for (const Binding& o : f.aBindings)
    {
        const auto it = oIdentifiersOf.find(o.Name());
        if (it == oIdentifiersOf.end())
        {
            oWithoutRow.insert(o.Name());
            continue;
        }
        const auto m = f.oIdentifierCounts.find(o.Name());
        EXPECT_EQ(m == f.oIdentifierCounts.end() ? 1 : m->second, it->second) << o.Name();
    }
    EXPECT_EQ(f.oUnregistered, oWithoutRow);

    // Every identifier the lists fix is registered with its binding.
    for (const auto& o : f.aIdentifiers)
    {
        const auto it = oBindingOf.find(o.iIdentifier);
        ASSERT_NE(oBindingOf.end(), it) << o.sName << " " << Hex(o.iIdentifier);
        EXPECT_EQ(o.sName, it->second) << Hex(o.iIdentifier);
    }
    EXPECT_EQ(f.oFirstRow.iIdentifier, oTable.aRows.front().first);
    EXPECT_EQ(f.oFirstRow.sName, oExported.NameOf(oTable.aRows.front().second));
    EXPECT_EQ(f.oLastRow.iIdentifier, oTable.aRows.back().first);
    EXPECT_EQ(f.oLastRow.sName, oExported.NameOf(oTable.aRows.back().second));

    // One line per fill; a second fill hands over the same rows again.
    std::string sLine = f.sMessage;
    sLine.replace(sLine.find("%d"), 2, std::to_string(f.oTotal.iRows));
    EXPECT_EQ((std::vector<std::string>{sLine}), oLog.Texts('M'));
    EXPECT_EQ(1, oLog.Lines().front().iCategory);
    const auto aFirst = oTable.aRows;
    oTable.aRows.clear();
    EXPECT_TRUE(AIStack::RegisterNativeAPICallbacks(&oTable));
    EXPECT_EQ(aFirst, oTable.aRows);
    EXPECT_EQ((std::vector<std::string>{sLine, sLine}), oLog.Texts('M'));
}

class EngineNativeAPITable : public QelTest::GameSupport::OneGameTest
{
};

TEST_F(EngineNativeAPITable, EverySlotHoldsTheBindingItsNameExports)
{
    const Fixtures& f = QelTest::NativeAPI::Load();
    const ExportedBindings oExported;
    // The first game filled the kernel's table and made it current.
    const AINativeAPI* pTable = Kernel::GetInstance()->GetAINativeAPI();
    ASSERT_EQ(pTable, QelX::__pQelXEAPIMI);

    std::set<QelX::AIFunctionCallback> oInSlots;
    uint32 iNext = 1;
    for (const auto& r : f.aRuns)
    {
        SCOPED_TRACE(r.sPackage);
        // Slots between two packages' runs belong to none and stay empty.
        for (uint32 i = iNext; i < r.iFirst; i++) EXPECT_EQ(nullptr, pTable->GetSlot(i)) << "slot " << i;
        ASSERT_EQ(r.iLast - r.iFirst + 1, r.aFunctions.size());
        for (uint32 k = 0; k < r.aFunctions.size(); k++)
        {
            const uint32 iSlot = r.iFirst + k;
            if (r.aFunctions[k] == "-")
            {
                EXPECT_EQ(nullptr, pTable->GetSlot(iSlot)) << "slot " << iSlot;
                continue;
            }
            const std::string sName = r.sPackage + "." + r.aFunctions[k];
            EXPECT_EQ(sName, oExported.NameOf(pTable->GetSlot(iSlot))) << "slot " << iSlot;
            oInSlots.insert(pTable->GetSlot(iSlot));
        }
        iNext = r.iLast + 1;
    }
    for (uint32 i = iNext; i <= AINativeAPI::kSlotCount; i++) EXPECT_EQ(nullptr, pTable->GetSlot(i)) << i;
    // Slots the lists give with their identifiers hold their binding.
    for (const auto& o : f.aIdentifiers)
    {
        if (o.iSlot)
        {
            EXPECT_EQ(o.sName, oExported.NameOf(pTable->GetSlot(o.iSlot))) << "slot " << o.iSlot;
        }
    }

    // Neither the exported-only bindings nor the rows the engine's table
    // does not know reach a slot.
    for (const std::string& s : f.oUnregistered) EXPECT_EQ(0u, oInSlots.count(oExported.oByName.at(s))) << s;
    for (const std::string& s : f.oIgnoredByEngineTable)
        EXPECT_EQ(0u, oInSlots.count(oExported.oByName.at(s))) << s;
}

class EngineNativeAPIFill : public QelTest::GameSupport::GameTest
{
};

TEST_F(EngineNativeAPIFill, TheFirstGameFillsTheKernelsTableWithOneLineAndALaterGameNot)
{
    const Fixtures& f = QelTest::NativeAPI::Load();
    std::string sLine = f.sMessage;
    sLine.replace(sLine.find("%d"), 2, std::to_string(f.oTotal.iRows));

    QelTest::LogCapture oLog;
    Game* pFirst = NewGame();
    EXPECT_EQ(Kernel::GetInstance()->GetAINativeAPI(), QelX::__pQelXEAPIMI);
    std::vector<std::string> aLines = oLog.Texts('M');
    EXPECT_EQ(1, std::count(aLines.begin(), aLines.end(), sLine));
    Game* pSecond = NewGame();
    aLines = oLog.Texts('M');
    EXPECT_EQ(1, std::count(aLines.begin(), aLines.end(), sLine)) << "the current table is not filled again";
    pSecond->Release();
    pFirst->Release();
}

TEST_F(EngineNativeAPITable, EveryBindingTakingAHandleAnswersItsResultsForNilInputs)
{
    // Through its name and through each of its slots: with every input nil
    // the handle does not resolve, and the binding writes exactly its
    // results (none for the few that answer nothing when they fail).
    const Fixtures& f = QelTest::NativeAPI::Load();
    const ExportedBindings oExported;
    const AINativeAPI* pTable = Kernel::GetInstance()->GetAINativeAPI();
    std::map<std::string, std::vector<uint32>> oSlotsOf;
    for (const auto& r : f.aRuns)
        for (uint32 k = 0; k < r.aFunctions.size(); k++)
            oSlotsOf[r.sPackage + "." + r.aFunctions[k]].push_back(r.iFirst + k);

    const int kRoom = 16;
    const float kUntouched = 7777.0f;
    int iChecked = 0;
    for (const Binding& o : f.aBindings)
    {
        if (!o.bHandleFirst) continue;
        SCOPED_TRACE(o.Name());
        std::vector<QelX::AIFunctionCallback> aWays = {oExported.oByName.at(o.Name())};
        for (uint32 iSlot : oSlotsOf[o.Name()]) aWays.push_back(pTable->GetSlot(iSlot));
        for (QelX::AIFunctionCallback p : aWays)
        {
            ASSERT_NE(nullptr, p);
            QelX::AIVariable aIn[kRoom], aOut[kRoom];
            for (QelX::AIVariable& v : aOut) v.SetNumberValue(kUntouched);
            const int n = p(o.iLeast, aIn, aOut);
            ASSERT_EQ(o.ResultsOnFailure(), n);
            for (int i = 0; i < n; i++)
                EXPECT_FALSE(aOut[i] == kUntouched) << "result " << i << " not written";
            for (int i = n; i < kRoom; i++)
                EXPECT_TRUE(aOut[i] == kUntouched) << "written past its results: " << i;
            // Without results the output array is never touched: callers
            // pass none.
            if (o.ResultsOnFailure() == 0)
            {
                EXPECT_EQ(0, p(o.iLeast, aIn, nullptr));
            }
        }
        iChecked++;
    }
    EXPECT_GT(iChecked, 1000);
}
