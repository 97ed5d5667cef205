// Animation controller fixtures: clips made in code from constant or
// two-key channels, banks (named ones in the resource factory), animated
// objects, and a skinned box over a two-joint skeleton ("Root" at the
// origin, "Arm" one unit along X).
#pragma once

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectPartTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace QelTest
{

using namespace Torvane::EngineCore;

// Keys of one track kind by frame; one key makes a constant curve.
template <typename T>
using AnimKeys = std::map<uint32, T>;

struct AnimChannelKeys
{
    std::string sName;
    AnimKeys<Vector3> aTranslations;
    AnimKeys<Quaternion> aRotations;
    AnimKeys<Vector3> aScales;
};

inline Quaternion AnimAbout(const Vector3& oAxis, float fDegrees)
{
    Quaternion q;
    q.SetAxisAngle(oAxis, fDegrees * 3.14159265358979f / 180.0f);
    return q;
}

inline void AnimExpectNear(const Vector3& e, const Vector3& a, float fTolerance, const std::string& sWhat)
{
    for (int i = 0; i < 3; i++) EXPECT_NEAR(e[i], a[i], fTolerance) << sWhat << ", axis " << i;
}

class AnimControllerTest : public ObjectPartTest
{
protected:
    void SetUp() override
    {
        ObjectPartTest::SetUp();
        WarmResourceTables({Resource::kTypeMesh, Resource::kTypeSkeleton, Resource::kTypeAnimBank,
                            Resource::kTypeAnimClip});
        // A shape's first mesh instance and skinning data make lasting
        // tables too.
        Object* pWarm = Objects().CreateObject(Object::kTypeShape, 0);
        GFXMesh* pMesh = nullptr;
        GFXMesh::Create(&pMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        GFXSkeleton* pSkeleton = nullptr;
        GFXSkeleton::Create(&pSkeleton);
        pSkeleton->AddEmptyJoint(String("warm"));
        pMesh->SetSkeleton(pSkeleton);
        Shape(pWarm).CreateMeshInstance(pMesh);
        Shape(pWarm).GetMeshInstance()->SetupSkinningData();
        pWarm->Release();
        pMesh->Release();
        pSkeleton->Release();
        oMemory.Rebase();
    }

    static ObjectShapeAttributes& Shape(Object* p)
    {
        return *static_cast<ObjectShapeAttributes*>(p->GetAttributes(Object::kTypeShape));
    }

    // A clip of the channels, its range computed; released at the end.
    AnimClip* NewClip(const std::vector<AnimChannelKeys>& aChannels)
    {
        AnimClip* p = nullptr;
        EXPECT_TRUE(AnimClip::Create(&p));
        aResources.push_back(p);
        for (const AnimChannelKeys& c : aChannels)
        {
            EXPECT_TRUE(p->AddChannel(String(c.sName.c_str())));
            AnimChannel* pChannel = p->GetChannel(AnimClip::ComputeChannelID(String(c.sName.c_str())));
            AddTrack(*pChannel, AnimTrack::kTypeTranslation, AnimCurve::kKeyTypeVector3, c.aTranslations);
            AddTrack(*pChannel, AnimTrack::kTypeRotation, AnimCurve::kKeyTypeQuaternion, c.aRotations);
            AddTrack(*pChannel, AnimTrack::kTypeScale, AnimCurve::kKeyTypeVector3, c.aScales);
        }
        p->ComputeKeyFrameRange();
        return p;
    }
    template <typename T>
    static void AddTrack(AnimChannel& o, uint32 iType, uint8 iKeyType, const AnimKeys<T>& aKeys)
    {
        if (aKeys.empty()) return;
        EXPECT_TRUE(o.AddTrack(iType));
        AnimCurve& c = o.GetTrack(iType, false)->GetCurve();
        c.SetKeyType(iKeyType);
        for (const auto& k : aKeys) EXPECT_TRUE(c.AddKey(k.first, k.second));
        c.UpdateConstantFlag();
    }

    // A bank of the clips by ID; with a name it is filed in the factory.
    AnimBank* NewBank(const std::map<uint32, AnimClip*>& aClips, const char* pName = nullptr)
    {
        AnimBank* p = nullptr;
        if (pName)
            p = static_cast<AnimBank*>(Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
                Resource::kTypeAnimBank, String(pName)));
        else
            EXPECT_TRUE(AnimBank::Create(&p));
        aResources.push_back(p);
        for (const auto& c : aClips) EXPECT_TRUE(p->SetClip(c.first, c.second));
        return p;
    }

    // An object of the type with a controller playing the bank.
    AnimController& Animated(Object*& p, AnimBank* pBank, uint32 iType = 0)
    {
        p = New(iType);
        EXPECT_TRUE(p->CreateAnimController());
        p->GetAnimController()->SetAnimBank(pBank);
        return *p->GetAnimController();
    }

    // A shape whose skinned box has the skeleton "Root" (origin) and "Arm"
    // (one unit along X, child of Root); its pose.
    GFXSkinningData* Skinned(Object*& p, AnimBank* pBank)
    {
        GFXSkeleton* pSkeleton = nullptr;
        EXPECT_TRUE(GFXSkeleton::Create(&pSkeleton));
        aResources.push_back(pSkeleton);
        EXPECT_TRUE(pSkeleton->AddEmptyJoint(String("Root")));
        EXPECT_TRUE(pSkeleton->AddEmptyJoint(String("Arm")));
        GFXSkeleton::Joint* pArm = pSkeleton->GetJoint(GFXSkeleton::ComputeJointKey(String("Arm")));
        pArm->iParentKey = GFXSkeleton::ComputeJointKey(String("Root"));
        pArm->oBindTranslation = Vector3(1, 0, 0);
        pSkeleton->ComputeAbsoluteValues();
        GFXMesh* pMesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&pMesh));
        aResources.push_back(pMesh);
        GFXMeshGenerator::GetInstance()->GenerateBox(pMesh->CreateSubset(), Vector3(1, 1, 1), Vector3(0, 0, 0));
        pMesh->ComputeBoundingVolumes();
        pMesh->SetSkeleton(pSkeleton);
        Animated(p, pBank, Object::kTypeShape);
        EXPECT_TRUE(Shape(p).CreateMeshInstance(pMesh));
        EXPECT_TRUE(Shape(p).GetMeshInstance()->SetupSkinningData());
        return Shape(p).GetMeshInstance()->GetSkinningData();
    }
    // The joint's local pose in the skinning data.
    static GFXSkinningData::Joint& JointOf(GFXSkinningData* pData, const char* pName)
    {
        uint32 i = 0;
        EXPECT_TRUE(pData->GetSkeleton()->SearchJointIndex(GFXSkeleton::ComputeJointKey(String(pName)), i));
        return pData->GetJointAt(i);
    }
};

} // namespace QelTest
