// Objects with parts, for the tests of the attribute parts: a game test that
// releases its objects, loads a part's section from bytes and reads a part's
// saved section back; and one that also releases resources and makes the
// resource factory's tables before the memory is counted.
#pragma once

#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/HighLevel/Object/ObjectRecordBytes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace QelTest
{
namespace Parts
{

using namespace Torvane::EngineCore;

class PartTest : public GameSupport::GameTest
{
protected:
    void TearDown() override
    {
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        GameTest::TearDown();
    }

    // An object released at the end of the test.
    Object* New(uint32 iType)
    {
        Object* p = Objects().CreateObject(iType, 0);
        EXPECT_NE(nullptr, p);
        aOwned.push_back(p);
        return p;
    }
    template <typename T>
    static T* Part(const Object* p, uint32 iBit)
    {
        return static_cast<T*>(p->GetAttributes(iBit));
    }

    // Loads the section (given without its size word) into the part (or a
    // controller); iLeft receives the bytes after it.
    template <typename Part>
    bool LoadSection(Part& o, const std::string& sContents, uint8 iVersion, uint32_t* pLeft = nullptr)
    {
        return LoadBytes(o, Records::Section(sContents) + "tail", iVersion, pLeft);
    }
    template <typename Part>
    bool LoadBytes(Part& o, const std::string& sBytes, uint8 iVersion, uint32_t* pLeft = nullptr)
    {
        oFiles.oTree.Write("section", sBytes);
        File oFile;
        EXPECT_TRUE(oFile.OpenForLoad(oFiles.oTree.Path("section").c_str(), true));
        const bool b = o.Load(oFile, iVersion);
        if (pLeft) *pLeft = oFile.GetSize() - oFile.GetCursor();
        oFile.Close();
        return b;
    }
    // The part's section as Save writes it, size word included.
    template <typename Part>
    std::string SavedSection(Part& o)
    {
        File oFile;
        EXPECT_TRUE(oFile.OpenForSave(oFiles.oTree.Path("out").c_str(), true));
        EXPECT_TRUE(o.Save(oFile));
        const Buffer& r = oFile.GetStream();
        const std::string s(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
        oFile.Discard();
        return s;
    }

    Records::RecordFiles oFiles;
    std::vector<Object*> aOwned;
};

inline void ExpectNear(const Vector3& oExpected, const Vector3& oActual, float fTolerance, const char* pWhat)
{
    for (int i = 0; i < 3; i++) EXPECT_NEAR(oExpected[i], oActual[i], fTolerance) << pWhat << " axis " << i;
}

inline void ExpectBox(const Vector3& oMin, const Vector3& oMax, const Box& o, float fTolerance)
{
    ExpectNear(oMin, o.oMin, fTolerance, "min");
    ExpectNear(oMax, o.oMax, fTolerance, "max");
}

} // namespace Parts

// Also resources released at the end (named ones leave the factory's table),
// and the factory's tables and temporary lists made for the types before
// counting: they keep their storage once made.
class ObjectPartTest : public Parts::PartTest
{
protected:
    void WarmResourceTables(std::initializer_list<Torvane::EngineCore::Resource::Type> aTypes)
    {
        using namespace Torvane::EngineCore;
        ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
        for (Resource::Type e : aTypes)
        {
            Resource* p = pFactory->CreatePersistantResource(e, String("warm"));
            pFactory->RemovePersistantResource(p);
            p->Release();
            pFactory->CreateTemporaryResource(e)->Release();
        }
    }
    void TearDown() override
    {
        using namespace Torvane::EngineCore;
        // Objects first: they may hold the resources.
        for (Object* p : aOwned) p->Release();
        aOwned.clear();
        for (Resource* p : aResources)
        {
            if (p->HasFlags(Resource::kFlagPersistent))
                Kernel::GetInstance()->GetResourceFactory()->RemovePersistantResource(p);
            p->Release();
        }
        aResources.clear();
        Parts::PartTest::TearDown();
    }

    std::vector<Torvane::EngineCore::Resource*> aResources;
};

} // namespace QelTest
