// Reads arbitrary bytes as a skeleton file ("ske").
//
// The reader gets the bytes through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it.
// Checks: a skeleton that loads holds at most 255 joints in ascending key
// order, and saves to bytes that load back and save to the same bytes again;
// a pose built on it updates (parent loops included) and ends.
#include "FuzzSupport.h"

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("ske", {"Resources/Skeletons"});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));

    GFXSkeleton* p = LoadFrom<GFXSkeleton>(pData, (uint32)iSize);
    if (!p) return 0;
    Check(p->GetJointCount() <= GFXSkeleton::kMaxJointCount);
    for (uint32 i = 1; i < p->GetJointCount(); i++) Check(p->GetJointKeyAt(i - 1) < p->GetJointKeyAt(i));

    GFXSkinningData* pPose = nullptr;
    Check(GFXSkinningData::Create(&pPose));
    pPose->SetSkeleton(p);
    Check(pPose->GetJointCount() == p->GetJointCount());
    pPose->Lock(GFXSkinningData::kLockModeWrite);
    for (uint32 i = 0; i < pPose->GetJointCount(); i++)
    {
        GFXSkinningData::Joint& j = pPose->GetJointAt(i);
        j.oLocalRotation = Quaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f);
        j.fRotationOverrideWeight = 0.5f;
        j.iOptions |= GFXSkinningData::kJointOptionInheritUniformScale;
    }
    pPose->SetChanged();
    pPose->Unlock();
    pPose->Release();

    Check(p->Save());
    const uint32 iCount = p->GetJointCount();
    p->Release();
    const std::string sFirst = ReadFile(WorkPath() + "Resources/Skeletons/fuzz.ske");
    GFXSkeleton* pAgain = LoadFrom<GFXSkeleton>(Data(sFirst), (uint32)sFirst.size());
    Check(pAgain != nullptr);
    Check(pAgain->GetJointCount() == iCount);
    Check(pAgain->Save());
    pAgain->Release();
    Check(ReadFile(WorkPath() + "Resources/Skeletons/fuzz.ske") == sFirst);
    return 0;
}
