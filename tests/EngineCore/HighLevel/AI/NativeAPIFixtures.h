// The script bindings as the fixtures under tests/data/native_api list them:
// every exported binding with its inputs and results (bindings.txt), the
// registration's package counts, identifiers and unregistered bindings
// (registration.txt), and the engine table's slots (slots.txt). The
// bindings themselves are found by their exported names in the program's
// dynamic symbol table.
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIEngineAPI.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace QelTest
{
namespace NativeAPI
{

// "Any number" in a count column.
constexpr int kAny = -1;

struct Binding
{
    std::string sPackage;
    std::string sFunction;
    int iLeast = 0;
    int iMost = 0;    // kAny: no limit
    int iResults = 0; // kAny: as many as the call asks for
    bool bNoResultOnFailure = false;
    bool bHandleFirst = false;
    bool bNativeOnly = false;

    std::string Name() const { return sPackage + "." + sFunction; }
    std::string ExportedName() const
    {
        return (bNativeOnly ? "QelX_AIStack_Callback_" : "QelX_AIScriptAPI_") + sPackage + "_" + sFunction;
    }
    // What the binding answers when its inputs are all nil.
    int ResultsOnFailure() const { return bNoResultOnFailure ? 0 : iResults; }
};

struct PackageCounts
{
    int iSubsystem = 0;
    int iExported = 0;
    int iRegistered = 0;
    int iRows = 0;
    int iNotRegistered = 0;
};

struct SlotRun
{
    std::string sPackage;
    uint32_t iFirst = 0;
    uint32_t iLast = 0;
    std::vector<std::string> aFunctions; // "-" for a slot nothing fills
};

struct FixedIdentifier
{
    std::string sName; // package.function
    uint32_t iIdentifier;
    uint32_t iSlot; // 0 when the fixture gives none, or there is none
};

struct Fixtures
{
    std::vector<Binding> aBindings;
    std::map<std::string, PackageCounts> oPackages;
    PackageCounts oTotal;
    std::set<std::string> oUnregistered;
    std::set<std::string> oIgnoredByEngineTable;
    std::map<std::string, int> oIdentifierCounts; // bindings under several identifiers
    std::vector<FixedIdentifier> aIdentifiers;    // every identifier the fixtures fix
    FixedIdentifier oFirstRow, oLastRow;
    std::string sMessage;
    std::vector<SlotRun> aRuns;

    const Binding* Find(const std::string& sName) const
    {
        for (const Binding& o : aBindings)
            if (o.Name() == sName) return &o;
        return nullptr;
    }
};

inline std::vector<std::vector<std::string>> ReadRows(const std::string& sFile)
{
    std::ifstream oIn(std::string(QEL_TEST_DATA_DIR) + "/native_api/" + sFile);
    EXPECT_TRUE(oIn.good()) << sFile;
    std::vector<std::vector<std::string>> a;
    std::string sLine;
    while (std::getline(oIn, sLine))
    {
        if (sLine.empty() || sLine[0] == '#') continue;
        std::istringstream oWords(sLine);
        std::vector<std::string> aWords;
        std::string s;
        while (oWords >> s) aWords.push_back(s);
        a.push_back(aWords);
    }
    return a;
}

inline uint32_t Hex(const std::string& s)
{
    return (uint32_t)std::stoul(s, nullptr, 16);
}

inline int Count(const std::string& s)
{
    return s == "*" ? kAny : std::stoi(s);
}

inline const Fixtures& Load()
{
    static const Fixtures oFixtures = []
    {
        Fixtures f;
        std::set<std::string> oNative;
        for (const auto& r : ReadRows("registration.txt"))
        {
            if (r[0] == "package")
                f.oPackages[r[1]] = {std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5]),
                                     std::stoi(r[6])};
            else if (r[0] == "total")
                f.oTotal = {0, std::stoi(r[1]), std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4])};
            else if (r[0] == "native")
                oNative.insert(r[1] + "." + r[2]);
            else if (r[0] == "multiple")
                f.oIdentifierCounts[r[1] + "." + r[2]] = std::stoi(r[3]);
            else if (r[0] == "unregistered")
                f.oUnregistered.insert(r[1] + "." + r[2]);
            else if (r[0] == "identifier")
                f.aIdentifiers.push_back({r[1] + "." + r[2], Hex(r[3]), 0});
            else if (r[0] == "first")
                f.oFirstRow = {r[1] + "." + r[2], Hex(r[3]), 0};
            else if (r[0] == "last")
                f.oLastRow = {r[1] + "." + r[2], Hex(r[3]), 0};
            else if (r[0] == "ignored")
                f.oIgnoredByEngineTable.insert(r[1] + "." + r[2]);
            else if (r[0] == "message")
            {
                for (size_t i = 1; i < r.size(); i++) f.sMessage += (i > 1 ? " " : "") + r[i];
            }
        }
        for (const auto& r : ReadRows("slots.txt"))
        {
            if (r[0] == "package")
                f.aRuns.push_back({r[1], (uint32_t)std::stoul(r[2]), (uint32_t)std::stoul(r[3]),
                                   std::vector<std::string>(r.begin() + 4, r.end())});
            else if (r[0] == "shared" || r[0] == "identifier")
                f.aIdentifiers.push_back({r[1], Hex(r[3]), (uint32_t)std::stoul(r[2])});
            else if (r[0] == "unslotted")
                f.aIdentifiers.push_back({r[1], Hex(r[2]), 0});
        }
        for (const auto& r : ReadRows("bindings.txt"))
        {
            Binding b;
            b.sPackage = r[0];
            b.sFunction = r[1];
            b.iLeast = Count(r[2]);
            b.iMost = Count(r[3]);
            const std::string& sResults = r[4];
            b.bNoResultOnFailure = sResults.size() > 2 && sResults.compare(sResults.size() - 2, 2, "/0") == 0;
            b.iResults = Count(b.bNoResultOnFailure ? sResults.substr(0, sResults.size() - 2) : sResults);
            b.bHandleFirst = r[5] == "h";
            b.bNativeOnly = oNative.count(b.Name()) != 0;
            f.aBindings.push_back(b);
        }
        return f;
    }();
    return oFixtures;
}

// A binding by its exported name in the program's dynamic symbol table.
inline QelX::AIFunctionCallback Exported(const Binding& o)
{
    return reinterpret_cast<QelX::AIFunctionCallback>(dlsym(RTLD_DEFAULT, o.ExportedName().c_str()));
}

// Every exported binding's address, and the binding at each address.
struct ExportedBindings
{
    std::map<std::string, QelX::AIFunctionCallback> oByName;
    std::map<QelX::AIFunctionCallback, std::string> oByAddress;

    ExportedBindings()
    {
        for (const Binding& o : Load().aBindings)
        {
            QelX::AIFunctionCallback p = Exported(o);
            EXPECT_NE(nullptr, p) << o.ExportedName() << " is not exported";
            EXPECT_TRUE(oByAddress.emplace(p, o.Name()).second) << o.Name() << " shares its address";
            oByName[o.Name()] = p;
        }
    }
    std::string NameOf(QelX::AIFunctionCallback p) const
    {
        auto it = oByAddress.find(p);
        return it == oByAddress.end() ? std::string() : it->second;
    }
};

} // namespace NativeAPI
} // namespace QelTest
