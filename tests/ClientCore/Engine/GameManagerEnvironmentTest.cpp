/*
 * Tests how a player's environment variables are stored in local files and loaded again: the bytes
 * written, saves and loads by name pattern, older folders, damaged files, names that would leave
 * the folder, and a save killed part-way. Most tests go through GamePlayer or GameManager and then
 * compare either the raw file or the loaded table, which Describe turns into one line of text.
 * QVS, U32 and Str put files together by hand, following the stored layout of a form byte, the
 * unpacked size and a zlib stream. The manager holds one loaded table, so a test that needs it
 * after a further load copies it first.
 */
#include "support/ScriptValues.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "GameManagerTestSupport.h"

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

using namespace Torvane::EngineCore;
using QelTest::GameManagerSupport::GameManagerTest;
using QelTest::ReadFile;
using QelTest::WriteFile;
using QelTest::GameSupport::GameLog;
using Torvane::ClientCore::GameManager;

using QelTest::Number;
using QelTest::Text;
using QelTest::Boolean;

namespace
{

// name=value pairs of a variable table, by name.
std::string Describe(EnvironmentVariableTable& o)
{
    // The map sorts by name, so the text does not depend on the table's own order. Values are
    // appended, so a name held twice would show both values and fail the comparison.
    std::map<std::string, std::string> oPairs;
    for (uint32 i = 0; i < o.GetCount(); i++)
    {
        const AIVariable& v = o.GetAt(i);
        std::string& s = oPairs[o.GetKeyAt(i).GetBuffer()];
        switch (v.GetType())
        {
        case AIVariable::kTypeNumber:
        {
            char a[32];
            // Nine significant digits tell any two floats apart, so a value changed by saving
            // would show. The float nearest to 0.1 prints as 0.100000001.
            snprintf(a, sizeof(a), "%.9g", v.GetNumberValue());
            s += a;
            break;
        }
        case AIVariable::kTypeString:
            // The quotes keep a text apart from a number with the same digits, and make an empty
            // text visible.
            s += std::string("'") + v.GetStringValue() + "'";
            break;
        case AIVariable::kTypeBoolean:
            s += v.GetBooleanValue() ? "true" : "false";
            break;
        case AIVariable::kTypeNil:
            s += "nil";
            break;
        default:
            s += "type" + std::to_string(v.GetType());
        }
    }
    std::string s;
    for (const auto& o : oPairs) s += o.first + "=" + o.second + " ";
    return s;
}

// A ".qvs" file of the given content bytes.
std::string QVS(const std::string& sContent, uint8 iForm = 2)
{
    // A zlib stream can be longer than very short input, hence the 64 spare bytes. The compressor
    // takes the room in n and leaves the packed length there, which cuts off the unused rest
    // below.
    std::string sPacked(sContent.size() + 64, '\0');
    uint32 n = (uint32)sPacked.size();
    Compressor::CompressZLIB(sContent.data(), (uint32)sContent.size(), &sPacked[0], n);
    const uint32 iSize = (uint32)sContent.size();
    std::string s(1, (char)iForm);
    // The size stored is that of the unpacked content, low byte first: 300 bytes give 2C 01 00 00.
    // A reader can check it against what the stream yields.
    for (int i = 0; i < 4; i++) s += (char)(iSize >> (8 * i));
    return s + sPacked.substr(0, n);
}

std::string U32(uint32 i)
{
    std::string s;
    for (int k = 0; k < 4; k++) s += (char)(i >> (8 * k));
    return s;
}
std::string Str(const std::string& s)
{
    // The length counts the closing zero, so "a" becomes 02 00 00 00, the letter and 00.
    return U32((uint32)s.size() + 1) + s + '\0';
}

std::vector<std::string> FilesIn(const std::string& sFolder)
{
    std::vector<std::string> a;
    // A folder that cannot be opened gives an empty list.
    if (DIR* d = opendir(sFolder.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            // This skips "." and "..", but also any hidden file, so a list from here does not
            // prove that there is none.
            if (e->d_name[0] != '.') a.push_back(e->d_name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; callers compare whole lists or pick an entry by its index.
    std::sort(a.begin(), a.end());
    return a;
}

TEST_F(GameManagerTest, EnvironmentFileKeepsNamesTypesAndValues)
{
    GamePlayer* p = Player();
    p->RemoveAllEnvironmentVariables();
    p->SetEnvironmentVariable("credits", Number(1234.5f));
    p->SetEnvironmentVariable("ratio", Number(0.1f));
    p->SetEnvironmentVariable("name", Text("Zoë"));
    p->SetEnvironmentVariable("empty", Text(""));
    p->SetEnvironmentVariable("sound", Boolean(true));
    p->SetEnvironmentVariable("music", Boolean(false));
    p->AddEnvironmentVariable("nothing");
    // A table and, below, an object reference are set on purpose although their contents are not
    // stored: after loading, both come back as nil.
    p->AddEnvironmentVariable("list")->SetType(AIVariable::kTypeTable);
    AIVariable oObject;
    oObject.SetObjectValue(3, 7);
    p->SetEnvironmentVariable("target", oObject);
    p->SetEnvironmentName("kpsave");

    GameLog oLog;
    ASSERT_TRUE(p->SaveEnvironment());
    // The result is 1 after success; a failed load gives -1, as the test for empty environments
    // shows.
    EXPECT_EQ(1, p->GetEnvironmentSaveResult());
    const std::string sFile = ReadFile(EnvironmentFile("kpsave"));
    ASSERT_GT(sFile.size(), 5u);
    EXPECT_EQ(2, sFile[0]) << "the binary form";
    EXPECT_EQ(1, oLog.Count("M102 Wrote local player environment " + EnvironmentFile("kpsave") + "."));

    p->RemoveAllEnvironmentVariables();
    ASSERT_TRUE(p->LoadEnvironment("kpsave"));
    EXPECT_EQ(1, p->GetEnvironmentLoadResult());
    EXPECT_EQ("credits=1234.5 empty='' list=nil music=false name='Zoë' nothing=nil ratio=0.100000001 "
              "sound=true target=nil ",
              Describe(p->GetEnvironmentVariables()));
    // Loading must leave no variable marked as still in progress or not found.
    for (uint32 i = 0; i < p->GetEnvironmentVariables().GetCount(); i++)
        EXPECT_EQ(0, p->GetEnvironmentVariables().GetAt(i).GetStatus());

    // Content bytes: a table is its type byte alone, a number four bytes, a
    // boolean one.
    EnvironmentVariableTable o;
    // The variables are added as t, n, b but expected as b, n, t, since the content is written in
    // order of name.
    o.Add("t", AIVariable());
    o.Get("t")->SetType(AIVariable::kTypeTable);
    o.Add("n", Number(1.0f));
    o.Add("b", Boolean(true));
    Buffer oContent;
    ASSERT_TRUE(GameManager::BuildPlayerEnvironmentContent(o, oContent));
    // The content starts with the count of 3. The float 1.0 is 3F800000, stored low byte first as
    // 00 00 80 3F. The explicit length of 4 is needed because the literal contains zero bytes.
    const std::string sExpected =
        U32(3) + Str("b") + '\3' + '\1' + Str("n") + '\1' + std::string("\0\0\x80\x3f", 4) + Str("t") + '\4';
    EXPECT_EQ(sExpected, std::string((const char*)oContent.GetData(), oContent.GetSize()));
}

TEST_F(GameManagerTest, PrefixPatternSaveMergesIntoTheStoredFile)
{
    GamePlayer* p = Player();
    p->RemoveAllEnvironmentVariables();
    p->SetEnvironmentVariable("a", Number(1));
    p->SetEnvironmentVariable("b", Text("two"));
    p->SetEnvironmentVariable("scoreX", Number(3));
    // This full save is the stored state that the partial saves below have to merge with: a=1,
    // b='two' and scoreX=3.
    ASSERT_TRUE(p->SaveEnvironment());

    p->RemoveAllEnvironmentVariables();
    p->SetEnvironmentVariable("a", Number(99));
    p->SetEnvironmentVariable("scoreX", Number(10));
    p->SetEnvironmentVariable("scoreY", Number(11));
    p->SetEnvironmentVariable("score", Number(12));
    // The mark shows whether the pattern save touches a variable outside the pattern. The value 99
    // serves the same end, as the file has to keep a=1.
    p->SetEnvironmentVariableStatus("a", GamePlayer::kVariableLoading);
    // The star also stands for nothing, so plain "score" is saved along with scoreX and scoreY.
    // The stored scoreX goes from 3 to 10, while a and b are carried over from the old file.
    ASSERT_TRUE(p->SaveEnvironmentVariable("score*"));
    EXPECT_EQ(GamePlayer::kVariableLoading, p->GetEnvironmentVariable("a")->GetStatus()) << "not matched";
    EXPECT_EQ(GamePlayer::kVariableDone, p->GetEnvironmentVariable("scoreY")->GetStatus());

    ASSERT_TRUE(pManager->LoadPlayerEnvironmentFromFile("Default"));
    EnvironmentVariableTable oLoaded;
    // The manager's table is replaced by the next load, hence the copy.
    oLoaded.Copy(pManager->GetLoadedTable());
    EXPECT_EQ("a=1 b='two' score=12 scoreX=10 scoreY=11 ", Describe(oLoaded));

    // Without '*' the name must be equal.
    p->SetEnvironmentVariable("scoreX", Number(20));
    p->SetEnvironmentVariable("scoreY", Number(21));
    // scoreX is 20 in memory by now, but the file keeps 10 because only scoreY was named.
    ASSERT_TRUE(p->SaveEnvironmentVariable("scoreY"));
    ASSERT_TRUE(pManager->LoadPlayerEnvironmentFromFile("Default"));
    oLoaded.Copy(pManager->GetLoadedTable());
    EXPECT_EQ("a=1 b='two' score=12 scoreX=10 scoreY=21 ", Describe(oLoaded));

    // Loading a pattern takes only the matching variables.
    p->RemoveAllEnvironmentVariables();
    p->SetEnvironmentVariable("scoreQ", Number(5));
    ASSERT_TRUE(p->LoadEnvironmentVariable("score*"));
    // A pattern load adds to the player's variables instead of replacing them all: scoreQ keeps
    // its 5, and a and b stay out although the file holds them.
    EXPECT_EQ("score=12 scoreQ=5 scoreX=10 scoreY=21 ", Describe(p->GetEnvironmentVariables()));
    EXPECT_EQ(GamePlayer::kVariableNotFound, p->GetEnvironmentVariable("scoreQ")->GetStatus())
        << "asked for, not in the file";
    EXPECT_EQ(GamePlayer::kVariableDone, p->GetEnvironmentVariable("scoreX")->GetStatus());
}

TEST_F(GameManagerTest, EmptyEnvironmentsDeleteTheFileAndLoadAsDummy)
{
    GamePlayer* p = Player();
    p->SetEnvironmentVariable("a", Number(1));
    ASSERT_TRUE(p->SaveEnvironment());
    ASSERT_FALSE(ReadFile(EnvironmentFile("Default")).empty());

    p->RemoveAllEnvironmentVariables();
    // Saving nothing counts as success and removes the file written above, so the load that
    // follows has nothing to read.
    ASSERT_TRUE(p->SaveEnvironment());
    EXPECT_FALSE(FileUtils::FileExists(EnvironmentFile("Default").c_str())) << "no variables: no file";
    GameLog oLog;
    EXPECT_FALSE(p->LoadEnvironment("Default"));
    EXPECT_EQ(-1, p->GetEnvironmentLoadResult());
    EXPECT_EQ(1,
              oLog.Count("W102 Failed to load local player environment " + EnvironmentFile("Default") + "."));

    // A file that holds a count of zero loads as the one nil "__Dummy__".
    Buffer oContent;
    oContent.AddData(4, "\0\0\0\0");
    ASSERT_TRUE(pManager->SavePreBuildPlayerEnvironmentToFile("Empty", oContent));
    // A full load replaces what the player had, so this variable must be gone afterwards.
    p->SetEnvironmentVariable("stale", Number(1));
    ASSERT_TRUE(p->LoadEnvironment("Empty"));
    EXPECT_EQ("__Dummy__=nil ", Describe(p->GetEnvironmentVariables()));
    // Loading also makes the loaded name the player's current environment name.
    EXPECT_STREQ("Empty", p->GetEnvironmentName().GetBuffer());
}

TEST_F(GameManagerTest, OlderPlacesAreReadWhenTheSavesFolderHasNone)
{
    char aOld[4096];
    ASSERT_NE(nullptr, getcwd(aOld, sizeof(aOld)));
    // The older folders are looked up relative to the current directory, so the test moves into
    // its scratch folder and has to move back.
    ASSERT_EQ(0, chdir(sFolder.c_str()));
    // 42.0 is 42280000 as a float, stored low byte first as 00 00 28 42.
    const std::string sContent = U32(1) + Str("legacy") + '\1' + std::string("\0\0\x28\x42", 4);
    ASSERT_STREQ("1234abcd", pManager->GetGameIDText().GetBuffer());
    // mkdir makes one level at a time, so the parent has to come first.
    mkdir(".saves", 0755);
    mkdir(".saves/1234abcd", 0755);
    WriteFile(".saves/1234abcd/Old.qvs", QVS(sContent));
    const bool bLoaded = pManager->LoadPlayerEnvironmentFromFile("Old");
    EnvironmentVariableTable o;
    // Copied now, because the second load below replaces the manager's table.
    o.Copy(pManager->GetLoadedTable());
    // Under the work path as well, and the pack key's folder last.
    const std::string sPackFolder = std::string(".save/") + pManager->GetPackKey().GetBuffer() + "0";
    mkdir(".save", 0755);
    mkdir(sPackFolder.c_str(), 0755);
    WriteFile(sPackFolder + "/Older.qvs", QVS(U32(0)));
    const bool bOlder = pManager->LoadPlayerEnvironmentFromFile("Older");
    // The two load results are checked after the return to the old directory: a failed ASSERT
    // leaves the test at once and would otherwise strand later tests in the scratch folder.
    ASSERT_EQ(0, chdir(aOld));

    ASSERT_TRUE(bLoaded);
    EXPECT_EQ("legacy=42 ", Describe(o));
    EXPECT_TRUE(bOlder);
    // The manager's own table is really empty for a count of zero; the "__Dummy__" entry seen
    // elsewhere appears when the player loads.
    EXPECT_EQ(0u, pManager->GetLoadedTable().GetCount());
}

TEST_F(GameManagerTest, CorruptedFilesFailAndStayInPlace)
{
    // One variable "a" of type 2, a text: 20 bytes in all. The damaged cases vary this layout one
    // fault at a time.
    const std::string sGood = U32(1) + Str("a") + '\2' + Str("text");
    const struct
    {
        const char* pCase;
        std::string sFile;
    } aCases[] = {
        {"empty file", ""},
        {"header cut", std::string("\2\1\0", 3)},
        {"size larger than the stream gives",
         [&]
         {
             std::string s = QVS(sGood);
             // Byte 1 is the low byte of the stored size, so the header now claims 21 bytes while
             // the stream gives 20.
             s[1] = (char)(s[1] + 1);
             return s;
         }()},
        {"size smaller than the stream gives",
         [&]
         {
             std::string s = QVS(sGood);
             // Here the header claims 19 bytes, one less than the stream holds. Both directions
             // must be refused, not cut or padded.
             s[1] = (char)(s[1] - 1);
             return s;
         }()},
        {"size beyond any zlib ratio", std::string("\2\xff\xff\xff\xff", 5) + "xx"},
        {"not a zlib stream", std::string("\2\4\0\0\0", 5) + "garbage!"},
        {"count beyond the content", QVS(U32(1000) + Str("a") + '\3' + '\1')},
        {"name length past the end", QVS(U32(1) + U32(50) + "ab")},
        {"name without its terminator", QVS(U32(1) + U32(2) + "ab" + '\3' + '\1')},
        {"string value cut", QVS(U32(1) + Str("a") + '\2' + U32(9) + "abc")},
        {"number cut", QVS(U32(1) + Str("a") + '\1' + "\1\2")},
        {"boolean missing", QVS(U32(1) + Str("a") + '\3')},
        {"XML form without an environment", QVS("<E><V n=\"a\" t=\"1\">1</V></E>", 1)},
        {"XML form that does not parse", QVS("<VE><V n=\"a\" t=\"1\">1</V>", 1)},
    };
    // The loaded table keeps what the last good read gave.
    WriteFile(EnvironmentFile("Good"), QVS(sGood));
    ASSERT_TRUE(pManager->LoadPlayerEnvironmentFromFile("Good"));
    for (const auto& c : aCases)
    {
        WriteFile(EnvironmentFile("Bad"), c.sFile);
        GameLog oLog;
        EXPECT_FALSE(pManager->LoadPlayerEnvironmentFromFile("Bad")) << c.pCase;
        EXPECT_EQ(1, oLog.Count("W102 Corrupted local player environment " + EnvironmentFile("Bad") + "."))
            << c.pCase;
        // A failed load must not delete or rewrite the file. Setting it aside is left to a partial
        // save.
        EXPECT_EQ(c.sFile, ReadFile(EnvironmentFile("Bad"))) << c.pCase;
        // The one variable of the good file is still there, so a failed read does not clear or
        // half fill the table.
        ASSERT_EQ(1u, pManager->GetLoadedTable().GetCount()) << c.pCase;
    }
    // A form byte other than 1 is the binary form.
    WriteFile(EnvironmentFile("Other"), QVS(sGood, 7));
    EXPECT_TRUE(pManager->LoadPlayerEnvironmentFromFile("Other"));
    // Form 1: the variables of a "VE" (or "Environnement") element.
    for (const char* pDocument : {"<VE><V n=\"a\" t=\"1\">1.5</V><V n=\"b\" t=\"3\">true</V></VE>",
                                  "<Env><Environnement><V n=\"a\" t=\"1\">1.5</V><Var name=\"b\" "
                                  "type=\"BOOLEAN\">1</Var></Environnement></Env>"})
    {
        // The two documents cover the short and the long element and attribute names, a type given
        // as number or as word, and a boolean written as "true" or as 1.
        WriteFile(EnvironmentFile("Xml"), QVS(pDocument, 1));
        ASSERT_TRUE(pManager->LoadPlayerEnvironmentFromFile("Xml")) << pDocument;
        ASSERT_EQ(2u, pManager->GetLoadedTable().GetCount()) << pDocument;
        EXPECT_EQ(1.5f, pManager->GetLoadedTable().Get("a")->GetNumberValue());
        EXPECT_TRUE(pManager->GetLoadedTable().Get("b")->GetBooleanValue());
    }
}

TEST_F(GameManagerTest, PartialSaveKeepsAnUnreadableFileAside)
{
    // The header claims 64 bytes (hex 40) but no zlib stream follows, so the stored variables
    // cannot be recovered.
    const std::string sGarbage = std::string("\2\x40\0\0\0", 5) + "not zlib at all";
    WriteFile(EnvironmentFile("kpsave"), sGarbage);
    GamePlayer* p = Player();
    p->SetEnvironmentName("kpsave");
    p->SetEnvironmentVariable("best", Number(7));
    GameLog oLog;
    // A partial save has to read the old file to merge with it. As that fails, the old bytes are
    // moved aside under a numbered name and a new file is written with "best" alone.
    ASSERT_TRUE(p->SaveEnvironmentVariable("best"));
    EXPECT_EQ(sGarbage, ReadFile(EnvironmentFile("kpsave") + ".unreadable-1"));
    EXPECT_EQ(1, oLog.CountContaining("E102 Local player environment " + EnvironmentFile("kpsave") +
                                      " could not be read: kept aside as"));
    ASSERT_TRUE(pManager->LoadPlayerEnvironmentFromFile("kpsave"));
    EXPECT_EQ(1u, pManager->GetLoadedTable().GetCount());

    // A second unreadable file finds the next free name.
    WriteFile(EnvironmentFile("kpsave"), "x");
    ASSERT_TRUE(p->SaveEnvironmentVariable("best"));
    // Number 1 is taken, so the second copy gets number 2 and the first is not overwritten.
    EXPECT_EQ("x", ReadFile(EnvironmentFile("kpsave") + ".unreadable-2"));
    EXPECT_EQ(sGarbage, ReadFile(EnvironmentFile("kpsave") + ".unreadable-1"));
}

TEST_F(GameManagerTest, NamesFromScriptsStayInTheSavesFolder)
{
    GameLog oLog;
    Buffer oData;
    oData.AddData(3, "abc");
    // The names climb out directly or after going down a level, start at the root, use a backslash
    // or are empty. Both ways of saving and the load must refuse them all.
    const char* aBad[] = {"../escape", "a/../../b", "/etc/x", "..", "a\\b", ""};
    for (const char* s : aBad)
    {
        EXPECT_FALSE(pManager->SaveGamePlayerFile(Player(), s, oData)) << s;
        EXPECT_FALSE(pManager->SavePreBuildPlayerEnvironmentToFile(s, oData)) << s;
        EXPECT_FALSE(pManager->LoadPlayerEnvironmentFromFile(s)) << s;
    }
    // The scratch folder still holds nothing but Saves, so no refused name left a visible file
    // beside it.
    EXPECT_EQ(std::vector<std::string>{"Saves"}, FilesIn(sFolder));
    EXPECT_TRUE(pManager->SaveGamePlayerFile(Player(), "shot.bmp", oData));
    EXPECT_EQ("abc", ReadFile(sFolder + "/Saves/shot.bmp"));
    EXPECT_EQ(1, oLog.Count("M102 Write local GamePlayerFile " + sFolder + "/Saves/shot.bmp."));
}

// A child is killed (SIGKILL) while it writes the new file: the file-size
// limit stops its write part-way and the signal that brings kills it there.
TEST_F(GameManagerTest, SaveKilledHalfWayLeavesThePreviousEnvironment)
{
    GamePlayer* p = Player();
    p->RemoveAllEnvironmentVariables();
    // A fixed seed gives the same text in each run. Random letters pack badly, so the 25200
    // characters still make a file large enough to be cut at several points.
    uint32 iSeed = 12345;
    for (int i = 0; i < 400; i++)
    {
        char aName[32], aValue[64];
        snprintf(aName, sizeof(aName), "var%05d", i);
        for (int k = 0; k < 63; k++)
        {
            iSeed = iSeed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after few steps, so the letter is taken from
            // the bits above the lowest 16.
            aValue[k] = (char)('a' + (iSeed >> 16) % 26);
        }
        aValue[63] = 0;
        p->SetEnvironmentVariable(aName, Text(aValue));
    }
    // Marks which save a file comes from: 0 for the whole one made here, 1 for those the children
    // try to make.
    p->SetEnvironmentVariable("generation", Number(0));
    ASSERT_TRUE(p->SaveEnvironment());
    const std::string sSaves = sFolder + "/Saves";
    const std::string sBefore = ReadFile(EnvironmentFile("Default"));
    ASSERT_GT(sBefore.size(), 4096u);

    for (double fPart : {0.1, 0.5, 0.9})
    {
        const pid_t iChild = fork();
        ASSERT_GE(iChild, 0);
        if (iChild == 0)
        {
            // SIGKILL cannot be caught, so the child gets no chance to tidy up, as in a sudden end
            // of the process.
            signal(SIGXFSZ, [](int) { kill(getpid(), SIGKILL); });
            // The limit is a share of the good file's size, so the write stops near its start,
            // middle or end.
            const rlimit oLimit = {(rlim_t)(sBefore.size() * fPart), RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &oLimit);
            p->SetEnvironmentVariable("generation", Number(1));
            pManager->SendGamePlayerEnvironment(p, "Default");
            // Reached only if the save went through; the parent then sees a normal exit and the
            // check for a signal fails.
            _exit(0);
        }
        int iStatus = 0;
        waitpid(iChild, &iStatus, 0);
        ASSERT_TRUE(WIFSIGNALED(iStatus)) << fPart;
        EXPECT_EQ(SIGKILL, WTERMSIG(iStatus));

        // The cut temporary file is left behind; the environment is whole.
        std::vector<std::string> aLeft = FilesIn(sSaves);
        ASSERT_EQ(2u, aLeft.size()) << fPart;
        // The list is sorted and the temporary file's name comes after that of the environment, so
        // it is the second entry.
        const std::string sTemporary = sSaves + "/" + aLeft[1];
        // The file was filled exactly up to the limit, which proves that the kill came during the
        // write and not before it.
        EXPECT_EQ((size_t)(sBefore.size() * fPart), ReadFile(sTemporary).size());
        // Removed so that the next round again finds just two files.
        unlink(sTemporary.c_str());
        EXPECT_EQ(sBefore, ReadFile(EnvironmentFile("Default")));
        ASSERT_TRUE(pManager->LoadPlayerEnvironmentFromFile("Default")) << fPart;
        // The 400 numbered variables and "generation", whose value 0 shows that this is still the
        // save made before the fork.
        EXPECT_EQ(401u, pManager->GetLoadedTable().GetCount());
        EXPECT_EQ(0.0f, pManager->GetLoadedTable().Get("generation")->GetNumberValue());
    }
}

} // namespace
