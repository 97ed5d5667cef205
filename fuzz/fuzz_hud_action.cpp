// Feeds arbitrary bytes to a HUD action as its program and runs the tree
// for 200 frames: a small tree of components of several kinds, two more
// actions and a timer.
//
// The program runs twice, as two actions: once as given, and once with the
// payload of every byte 10 that could be a pointer argument replaced by the
// address of one of the tree's objects (or of a destroyed one), chosen by
// the payload's first byte, so that the commands reach live components,
// actions and timers. Checks: nothing reads or writes out of bounds or
// follows a freed object; a tree reset afterwards is consistent.
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{
void Silence(int32, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    Log::SetMessageCallback(Silence);
    Log::SetWarningCallback(Silence);
    Log::SetErrorCallback(Silence);

    HUDTree* pTree = nullptr;
    if (!QEL_ALLOC(pTree, true, 0) || !pTree) return 0;
    std::vector<const void*> aObjects;
    const uint8 aKinds[] = {HUDElement::kTypeLabel,  HUDElement::kTypeButton,   HUDElement::kTypeList,
                            HUDElement::kTypeEdit,   HUDElement::kTypeCheck,    HUDElement::kTypeProgress,
                            HUDElement::kTypeSlider, HUDElement::kTypeContainer};
    for (uint8 iKind : aKinds) aObjects.push_back(pTree->CreateElement(iKind, nullptr));
    HUDElement* pGone = pTree->CreateElement(HUDElement::kTypeLabel, nullptr);
    pTree->DestroyElement(pGone);
    aObjects.push_back(pGone);
    HUDAction* pAsGiven = pTree->CreateAction("given");
    HUDAction* pWithAddresses = pTree->CreateAction("addresses");
    HUDAction* pOther = pTree->CreateAction("other");
    HUDTimer* pTimer = pTree->CreateTimer("timer");
    if (!pAsGiven || !pWithAddresses || !pOther || !pTimer) abort();
    pTimer->pAction = pOther;
    pTimer->fPeriod = 0.05f;
    for (const void* p :
         {(const void*)pAsGiven, (const void*)pWithAddresses, (const void*)pOther, (const void*)pTimer})
        aObjects.push_back(p);

    CommandBuffer& oGiven = pAsGiven->GetProgram();
    if (iSize && !oGiven.AddData((uint32)iSize, pData)) abort();
    std::vector<uint8_t> aPatched(pData, pData + iSize);
    for (size_t i = 0; i + sizeof(void*) < aPatched.size(); i++)
    {
        if (aPatched[i] != CommandBuffer::kTagObject) continue;
        const void* p = aObjects[aPatched[i + 1] % aObjects.size()];
        memcpy(&aPatched[i + 1], &p, sizeof(p));
        i += sizeof(p);
    }
    if (iSize && !pWithAddresses->GetProgram().AddData((uint32)iSize, aPatched.data())) abort();
    // The other action does a little of its own when the timer fires.
    pOther->BeginCommand(HUDAction::kCommandWait);
    pOther->PushCommandArgument(HUDAction::kArgumentNumber, 0x42C80000u);
    pOther->EndCommand();

    pTree->CallAction(pAsGiven);
    pTree->CallAction(pWithAddresses);
    for (int i = 0; i < 200; i++) pTree->RunOneFrame(1.0f / 60.0f);

    pTree->Reset();
    if (!pTree->CheckValidity() || pTree->GetElementCount() || pTree->GetRunningActionCount()) abort();
    pTree->Release();
    return 0;
}
