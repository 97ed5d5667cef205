#include "EngineCore/EditionLevel/GameEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"
#include "support/MemoryCheck.h"

#include <gtest/gtest.h>

#include <string>

using namespace Torvane::EngineCore;

TEST(GameEditionData, CommandsRoundTripAndACutSectionIsRefused)
{
    QelTest::TempTree oTree;
    QelTest::MemoryCheck oCheck;
    {
        GameEditionData oOut;
        oOut.AddCommand("spawn player");
        oOut.AddCommand("");
        oOut.AddCommand("goto level 3");
        File oFile;
        ASSERT_TRUE(oFile.OpenForSave(oTree.Path("edition").c_str(), true));
        ASSERT_TRUE(oOut.Save(oFile));
        ASSERT_TRUE(oFile.Close());
        // Version 1, count 3, then each command as a length and its bytes.
        const std::string sBytes = oTree.Read("edition");
        ASSERT_EQ(2u + 4 + 12 + 4 + 4 + 12, sBytes.size());
        EXPECT_EQ(1, sBytes[0]);
        EXPECT_EQ(3, sBytes[1]);

        GameEditionData oIn;
        oIn.AddCommand("kept");
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("edition").c_str(), true));
        EXPECT_TRUE(oIn.Load(oFile));
        oFile.Close();
        ASSERT_EQ(4u, oIn.GetCommands().GetCount()) << "loading appends";
        EXPECT_STREQ("spawn player", oIn.GetCommands()[1].GetBuffer());
        EXPECT_STREQ("", oIn.GetCommands()[2].GetBuffer());
        EXPECT_STREQ("goto level 3", oIn.GetCommands()[3].GetBuffer());

        // The count promises three commands; one is there.
        oTree.Write("cut", sBytes.substr(0, 2 + 4 + 12));
        GameEditionData oCut;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("cut").c_str(), true));
        EXPECT_FALSE(oCut.Load(oFile));
        oFile.Close();
        EXPECT_EQ(1u, oCut.GetCommands().GetCount());

        // A last command whose length runs past the data.
        oTree.Write("short", std::string("\x01\x01\x05\x00\x00\x00" "ab", 8));
        GameEditionData oShort;
        ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("short").c_str(), true));
        EXPECT_FALSE(oShort.Load(oFile));
        oFile.Close();
        EXPECT_EQ(0u, oShort.GetCommands().GetCount());
    }
    oCheck.Expect();
}

TEST(GameEditionData, TheCountByteAndTheCommandsWrittenAgree)
{
    QelTest::TempTree oTree;
    GameEditionData oOut;
    for (int i = 0; i < 258; i++) oOut.AddCommand(String(i));
    File oFile;
    ASSERT_TRUE(oFile.OpenForSave(oTree.Path("many").c_str(), true));
    oOut.Save(oFile);
    ASSERT_TRUE(oFile.Close());

    GameEditionData oIn;
    ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("many").c_str(), true));
    EXPECT_TRUE(oIn.Load(oFile));
    EXPECT_EQ(oFile.GetSize(), oFile.GetCursor()) << "nothing after the announced commands";
    oFile.Close();
    ASSERT_EQ(2u, oIn.GetCommands().GetCount());
    EXPECT_STREQ("1", oIn.GetCommands()[1].GetBuffer());
}
