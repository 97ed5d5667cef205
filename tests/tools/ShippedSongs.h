// The shipped pack's songs for the tests: the pack built once per suite and
// mounted, its entries read as stored, the rules the game reads its audio
// documents by (tests/data/game/audio_documents.txt) and the built-in song
// list of the content.
#pragma once

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "support/ShippedPack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace QelTest
{

// The rules file: one row of words a line, '#' lines left out.
struct AudioRules
{
    std::vector<std::vector<std::string>> aRows;

    static AudioRules Read()
    {
        AudioRules o;
        std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/game/audio_documents.txt");
        EXPECT_TRUE(f.good()) << "the rules fixture";
        std::string sLine;
        while (std::getline(f, sLine))
        {
            if (sLine.empty() || sLine[0] == '#') continue;
            std::istringstream s(sLine);
            std::vector<std::string> aWords;
            for (std::string w; s >> w;) aWords.push_back(w);
            if (!aWords.empty()) o.aRows.push_back(aWords);
        }
        return o;
    }
    // The values of the first row with the keyword (and the qualifier after
    // it, when given).
    std::vector<std::string> Values(const std::string& sKeyword, const std::string& sQualifier = "") const
    {
        for (const auto& a : aRows)
        {
            if (a[0] != sKeyword) continue;
            if (sQualifier.empty()) return std::vector<std::string>(a.begin() + 1, a.end());
            if (a.size() > 1 && a[1] == sQualifier) return std::vector<std::string>(a.begin() + 2, a.end());
        }
        ADD_FAILURE() << "no rule '" << sKeyword << " " << sQualifier << "'";
        return {};
    }
    std::vector<double> Numbers(const std::string& sKeyword) const
    {
        std::vector<double> a;
        for (const std::string& s : Values(sKeyword)) a.push_back(strtod(s.c_str(), nullptr));
        return a;
    }
};

// A row of the content's built-in song list.
struct BuiltInSongRow
{
    std::string sTitle, sArtist, sFile, sScore;
    int iTargetLevel;
};

inline std::vector<BuiltInSongRow> BuiltInSongRows()
{
    return {
#define QEL_BUILTIN_SONG(title, artist, file, score, level) {title, artist, file, score, level},
#include "../../content/music/BuiltInSongs.def"
#undef QEL_BUILTIN_SONG
    };
}

// The stage a target level plays, by the rule the fixture states.
inline std::string StageOfLevel(int iLevel)
{
    return "stage" + std::to_string(iLevel >= 0 && iLevel <= 5 ? iLevel + 1 : iLevel);
}

class ShippedSongsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pFolder = new TempTree;
        bBuilt = BuildShippedPack(pFolder->Path());
    }
    static void TearDownTestSuite()
    {
        delete pFolder;
        pFolder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(bBuilt) << pFolder->Read("contenttool.log");
        ASSERT_TRUE(
            Torvane::EngineCore::Kernel::GetInstance()->Init(Torvane::EngineCore::Kernel::kModePlayer));
        ASSERT_TRUE(MountShippedPack(pFolder->Path()));
        pPak.reset(new Torvane::EngineCore::PakFile);
        ASSERT_TRUE(pPak->LoadPakFile(Torvane::EngineCore::String((pFolder->Path() + "/QelMain.zpk").c_str()),
                                      false, nullptr, Torvane::EngineCore::String("gam"), 0, nullptr));
        pPak->SetUsePakSystem(true);
    }
    void TearDown() override
    {
        pPak.reset();
        Torvane::EngineCore::Kernel::GetInstance()->Shutdown();
    }

    // An entry's bytes as stored; a failure when the pack lacks it.
    std::string Entry(const std::string& sPath) const
    {
        using namespace Torvane::EngineCore;
        uint32 iStored = 0, iSize = 0;
        Buffer oBytes;
        if (!pPak->GetLengthFile(String(sPath.c_str()), iStored, iSize) ||
            !pPak->OpenFile(String(sPath.c_str()), &oBytes, iSize, 0, 0))
        {
            ADD_FAILURE() << "the pack has no entry '" << sPath << "'";
            return std::string();
        }
        return std::string(reinterpret_cast<const char*>(oBytes.GetData()), oBytes.GetSize());
    }
    // The entries whose paths start with the prefix.
    std::vector<std::string> EntriesUnder(const std::string& sPrefix) const
    {
        std::vector<std::string> a;
        for (uint32_t i = 0; i < pPak->GetEntryCount(); i++)
        {
            const std::string s = pPak->GetEntryAt(i).sPath.GetBuffer();
            if (s.compare(0, sPrefix.size(), sPrefix) == 0) a.push_back(s);
        }
        return a;
    }

    static inline TempTree* pFolder = nullptr;
    static inline bool bBuilt = false;
    std::unique_ptr<Torvane::EngineCore::PakFile> pPak;
};

} // namespace QelTest
