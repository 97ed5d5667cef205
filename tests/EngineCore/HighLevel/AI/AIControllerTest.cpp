// The object AI section: fixtures of versions 1 to 3 built byte by byte, the
// version 3 round trip, values of removed variables, counts that do not fit
// a byte; and the controller's copies and referenced resources.
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/TempTree.h"

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;
using QelTest::GameSupport::GameLog;
using QelTest::GameSupport::GameTest;
using QelTest::TempTree;

namespace
{

// Least significant byte first on any host: 1000 (0x3E8) becomes E8 03 00 00. The cast to char
// keeps the low eight bits of each shift.
std::string U32(uint32 n)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += (char)(n >> (8 * i));
    return s;
}
// The length counts the characters alone and no terminator follows, so "Brain" takes nine bytes:
// 05 00 00 00 and the five letters.
std::string Str(const std::string& s)
{
    return U32((uint32)s.size()) + s;
}
// The length is taken from the finished content and leaves out its own four bytes, so nested
// sections have to be built from the inside out.
std::string Section(const std::string& s)
{
    return U32((uint32)s.size()) + s;
}
// A type byte, then the float as it lies in memory. Unlike U32 this follows the host's byte order.
std::string Number(float f)
{
    char a[4];
    memcpy(a, &f, 4);
    return std::string("\x01", 1) + std::string(a, 4);
}
std::string Text(const std::string& s)
{
    return std::string("\x02", 1) + Str(s);
}
// The explicit lengths matter: a zero byte passed as a C string would give an empty string and
// lose the value.
std::string Boolean(bool b)
{
    return std::string("\x03", 1) + std::string(1, b ? '\x01' : '\x00');
}
// A group: a count byte, then names with values.
std::string Group(const std::vector<std::pair<std::string, std::string>>& a)
{
    // The count is narrowed to one byte, so a group of 256 entries would claim none. The fixtures
    // stay far below that.
    std::string s(1, (char)a.size());
    for (const auto& p : a) s += Str(p.first) + p.second;
    return s;
}

// Gives each test two models registered with the factory, where loading finds them by name, and a
// temporary folder through which the byte strings pass as real files.
class AIControllerTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // The factory's table of models keeps its storage once made.
        {
            AIModel* p = NewModel("Warm", {});
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
            // And a failed load leaves the factory's lookups set up.
            GameLog oQuiet;
            EXPECT_EQ(nullptr, Kernel::GetInstance()->GetResourceFactory()->GetResource(Resource::kTypeAIModel,
                                                                                      String("Missing")));
        }
        // Comes after the warm-up, so that what the factory keeps for good is not counted against
        // the test. The two models made below are counted and have to be given back in TearDown.
        oMemory.Rebase();
        // Brain: nScore, sName; Helper: bOn.
        pBrain = NewModel("Brain", {"nScore", "sName"});
        pHelper = NewModel("Helper", {"bOn"});
    }
    void TearDown() override
    {
        // Each model is taken out of the factory before the test lets go of it, and both are gone
        // before the base class tears down the rest.
        for (AIModel* p : {pBrain, pHelper})
        {
            Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        GameTest::TearDown();
    }

    // The variable names decide which saved values a load accepts: a value whose name is not among
    // them is dropped, as the case with nGone shows.
    static AIModel* NewModel(const char* pName, std::vector<const char*> aVariables)
    {
        AIModel* p = static_cast<AIModel*>(
            Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(Resource::kTypeAIModel,
                                                                                 String(pName)));
        for (const char* v : aVariables) p->GetVariables().Add(String(v), AIVariableTemplate());
        return p;
    }

    // Loads the bytes (followed by a marker) into the controller; true when
    // the reader stopped exactly before the marker.
    bool Load(AIController& o, const std::string& sBytes, bool* pResult = nullptr, bool bMark = true)
    {
        // With bMark false the file ends right after the bytes, which the truncation test needs to
        // make the reader run out of data.
        oTree.Write("in", bMark ? sBytes + "MARK" : sBytes);
        File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(oTree.Path("in").c_str(), true));
        const bool b = o.Load(oFile);
        if (pResult) *pResult = b;
        // A smaller cursor means the reader left bytes of the section behind, a larger one that it
        // ate into the marker. Either would misplace whatever follows the section in a real file.
        const bool bAtMark = oFile.GetCursor() == sBytes.size();
        oFile.Close();
        return bAtMark;
    }
    // Returns what was written, copied out of the file's stream before it is closed. An empty
    // string means that Save wrote nothing, not even a length.
    std::string Save(const AIController& o, bool* pResult = nullptr)
    {
        File oFile;
        EXPECT_TRUE(oFile.OpenForSave(oTree.Path("out").c_str(), true));
        const bool b = o.Save(oFile);
        if (pResult) *pResult = b;
        const Buffer& r = oFile.GetStream();
        const std::string s(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
        oFile.Close();
        return s;
    }
    // Gives text such as "Brain: sName=Al nScore=4; Helper:". Values appear in the order the
    // container keeps them, which need not be the order of the file, and numbers lose their
    // fraction.
    static std::string Describe(const AIController& o)
    {
        std::string s;
        for (uint32 i = 0; i < o.GetAIInstanceCount(); i++)
        {
            AIInstance* p = o.GetAIInstanceAt(i);
            s += (s.empty() ? "" : "; ") + std::string(p->GetModel()->GetName().GetBuffer()) + ":";
            for (uint32 k = 0; k < p->GetSavedValues().GetCount(); k++)
            {
                const AIVariable& v = p->GetSavedValues().GetAt(k);
                s += " " + std::string(p->GetSavedValues().GetKeyAt(k).GetBuffer()) + "=";
                if (v.GetType() == AIVariable::kTypeNumber) s += std::to_string((int)v.GetNumberValue());
                else if (v.GetType() == AIVariable::kTypeString) s += v.GetStringValue();
                else if (v.GetType() == AIVariable::kTypeBoolean) s += v.GetBooleanValue() ? "true" : "false";
                else s += "type" + std::to_string(v.GetType());
            }
        }
        return s;
    }

    TempTree oTree;
    AIModel* pBrain = nullptr;
    AIModel* pHelper = nullptr;
};

TEST_F(AIControllerTest, SectionsOfEachVersionLoad)
{
    // Inside the outer section come a version byte and a count of models. Version 1 then has bare
    // names, version 2 a section of two groups after each name, version 3 a section of one group.
    // In the last case the group takes 16 bytes but its section claims 20, so the reader must jump
    // over "junk" or it would take those letters for the length of the next name.
    const struct
    {
        const char* pWhat;
        std::string sBytes;
        const char* pExpected;
    } aCases[] = {
        {"version 1: names only", Section(std::string("\x01\x03", 2) + Str("Brain") + Str("Missing") + Str("Helper")),
         "Brain:; Helper:"},
        {"version 2: two groups into one set of values",
         Section(std::string("\x02\x02", 2) + Str("Brain") +
                 Section(Group({{"nScore", Number(7)}}) + Group({{"sName", Text("Zed")}})) + Str("Helper") +
                 Section(Group({}) + Group({{"bOn", Boolean(true)}}))),
         "Brain: sName=Zed nScore=7; Helper: bOn=true"},
        {"version 3: a missing model's values and an empty name are skipped",
         Section(std::string("\x03\x04", 2) + Str("") + Section(Group({{"nScore", Number(1)}})) + Str("Missing") +
                 Section(Group({{"nScore", Number(2)}})) + Str("Brain") +
                 Section(Group({{"nScore", Number(3)}})) + Str("Helper") + Section(Group({{"bOn", Boolean(false)}}))),
         "Brain: nScore=3; Helper: bOn=false"},
        {"a removed variable's value is skipped, the later ones load",
         Section(std::string("\x03\x01", 2) + Str("Brain") +
                 Section(Group({{"nGone", Number(5)}, {"nScore", Number(4)}, {"sName", Text("Al")}}))),
         "Brain: sName=Al nScore=4"},
        {"a duplicate model makes one instance",
         Section(std::string("\x03\x02", 2) + Str("Brain") + Section(Group({{"nScore", Number(8)}})) + Str("Brain") +
                 Section(Group({{"nScore", Number(9)}}))),
         "Brain: nScore=8"},
        {"a saved-values section longer than what is read is stepped over",
         Section(std::string("\x03\x02", 2) + Str("Brain") + Section(Group({{"nScore", Number(6)}}) + "junk") +
                 Str("Helper") + Section(Group({}))),
         "Brain: nScore=6; Helper:"},
    };
    // A fresh controller per case keeps instances from leaking into the next. Skipped models and
    // values still count as success, and for a duplicate the first value stays: nScore is 8, not
    // 9.
    for (const auto& c : aCases)
    {
        GameLog oLog;
        AIController o;
        bool bResult = false;
        EXPECT_TRUE(Load(o, c.sBytes, &bResult)) << c.pWhat;
        EXPECT_TRUE(bResult) << c.pWhat;
        EXPECT_EQ(c.pExpected, Describe(o)) << c.pWhat;
    }
}

TEST_F(AIControllerTest, Version3RoundTripsByteForByte)
{
    // sName stands before nScore because that is the order in which the container hands them out.
    // The other way round the fixture would load as well, but the saved bytes would differ.
    const std::string sBytes =
        Section(std::string("\x03\x02", 2) + Str("Helper") + Section(Group({{"bOn", Boolean(true)}})) + Str("Brain") +
                Section(Group({{"sName", Text("Ann")}, {"nScore", Number(12.5f)}})));
    AIController o;
    ASSERT_TRUE(Load(o, sBytes));
    EXPECT_EQ("Helper: bOn=true; Brain: sName=Ann nScore=12", Describe(o));
    bool bSaved = false;
    EXPECT_EQ(sBytes, Save(o, &bSaved));
    EXPECT_TRUE(bSaved);

    // The saved values reach the variables at the owner's next reinit.
    AIInstance* p = o.GetAIInstanceAt(1);
    // Loading fills only the saved values. The live variable keeps its default of 0 until Reinit
    // rebuilds it.
    EXPECT_EQ(0.0f, p->GetVariable("nScore")->GetNumberValue());
    o.Reinit();
    EXPECT_EQ(12.5f, p->GetVariable("nScore")->GetNumberValue());

    // A copy has the same models and values.
    AIController oCopy;
    EXPECT_TRUE(oCopy.Copy(&o));
    // Comparing saved bytes covers the order of the models and values as well as their content.
    EXPECT_EQ(sBytes, Save(oCopy));
    // Copying from null reports failure but still empties the target, so the earlier copy does not
    // survive it.
    EXPECT_FALSE(oCopy.Copy(nullptr));
    EXPECT_EQ(0u, oCopy.GetAIInstanceCount());
}

TEST_F(AIControllerTest, CountsBeyondAByteAreRefused)
{
    GameLog oLog;
    AIController o;
    AIInstance* p = o.AddAIInstance(pBrain);
    // 256 distinct names make the smallest count that no longer fits a byte.
    for (int i = 0; i < 256; i++)
    {
        AIVariable v;
        v.SetNumberValue((float)i);
        p->GetSavedValues().Add(String(("n" + std::to_string(i)).c_str()), v);
    }
    // Starts as true, so the false below must come from Save.
    bool bSaved = true;
    EXPECT_EQ("", Save(o, &bSaved)) << "nothing written";
    EXPECT_FALSE(bSaved);
    EXPECT_EQ(1, oLog.CountContaining("Cannot save 256 values of AI model 'Brain'"));

    // With the values gone, only the number of instances can cause the next refusal.
    p->GetSavedValues().RemoveAll();
    std::vector<AIModel*> aModels;
    // A controller takes one instance per model, so 255 more models are needed; with Brain that
    // makes 256.
    for (int i = 0; i < 255; i++)
    {
        AIModel* m = nullptr;
        AIModel::Create(&m);
        aModels.push_back(m);
        o.AddAIInstance(m);
    }
    ASSERT_EQ(256u, o.GetAIInstanceCount());
    EXPECT_EQ("", Save(o, &bSaved));
    EXPECT_FALSE(bSaved);
    EXPECT_EQ(1, oLog.CountContaining("Cannot save 256 AI instances"));
    // Index 255 is the last instance. The 255 that remain are the most a byte can count, so this
    // save goes through.
    o.RemoveAIInstanceAt(255);
    EXPECT_NE("", Save(o, &bSaved));
    EXPECT_TRUE(bSaved);
    // The instances go first, so that none is left pointing at a model released below.
    o.RemoveAllAIInstances();
    for (AIModel* m : aModels) m->Release();
}

TEST_F(AIControllerTest, TruncatedSectionsFailOrStopAtTheirEnd)
{
    AIController o;
    bool bResult = true;
    // Two bytes are too few for the four-byte length, so the load fails before it reaches a
    // version.
    Load(o, std::string("\x02\x00", 2), &bResult, false);
    EXPECT_FALSE(bResult) << "no section to begin";
    // A section that claims more than the file holds ends at the file's end.
    const std::string sCut = U32(1000) + std::string("\x03\x05", 2) + Str("Brain");
    oTree.Write("in", sCut);
    File oFile;
    ASSERT_TRUE(oFile.OpenForLoad(oTree.Path("in").c_str(), true));
    // The file has 15 bytes: a length claiming 1000, version 3, a count of five models and a
    // single name. Loading succeeds, keeps the model it could read with no values, and stops at
    // byte 15.
    EXPECT_TRUE(o.Load(oFile));
    EXPECT_EQ(sCut.size(), oFile.GetCursor());
    oFile.Close();
    EXPECT_EQ("Brain:", Describe(o));
}

TEST_F(AIControllerTest, ReferencedModelsAreListedOnce)
{
    AIController o;
    o.AddAIInstance(pBrain);
    o.AddAIInstance(pHelper);
    Array<ResourceRef> a;
    ResourceRef oBrain;
    oBrain.eType = Resource::kTypeAIModel;
    oBrain.sName = "Brain";
    a.Add(oBrain);
    // Brain is in the list already, so only Helper is added and the count becomes two.
    EXPECT_TRUE(o.SearchReferencedResources(Resource::kTypeAIModel, a, false));
    ASSERT_EQ(2u, a.GetCount());
    EXPECT_STREQ("Helper", a[1].sName.GetBuffer());
    // The result tells whether anything was added, so a second search over the same list answers
    // false.
    EXPECT_FALSE(o.SearchReferencedResources(Resource::kTypeAIModel, a, false));
    EXPECT_FALSE(o.SearchReferencedResources(Resource::kTypeTexture, a, false));
    Array<ResourceRef> aModified;
    // The flags are set both ways because the last argument limits the search to modified models.
    // Brain alone passes, although kTypeAll would admit both.
    pHelper->SetModified(false);
    pBrain->SetModified(true);
    EXPECT_TRUE(o.SearchReferencedResources(Resource::kTypeAll, aModified, true));
    ASSERT_EQ(1u, aModified.GetCount());
    EXPECT_STREQ("Brain", aModified[0].sName.GetBuffer());
}

} // namespace
