//------------------------------------------------------------------------------
// HUD timers and off-screen outputs, and the tree's operations on them.
//------------------------------------------------------------------------------
#include "EngineCore/HighLevel/HUD/HUDTree.h"

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTreeTags.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Torvane
{
namespace EngineCore
{

namespace
{
// The kind in creation warnings.
const char* const kTimerKind = "timer";
} // namespace

//------------------------------------------------------------------------------
// Timer
//------------------------------------------------------------------------------
bool HUDTimer::RunOneFrame(float dt)
{
    if (!IsRunning()) return false;
    fElapsed += dt;
    // An overshoot is dropped, not carried over: with a period of 1.0 and frames of 0.4 the timer
    // fires on the third frame at 1.2 and counts again from 0. It fires at most once a frame, and
    // the negated test keeps it silent if either value is NaN.
    if (!(fElapsed >= fPeriod)) return false;
    fElapsed = 0.0f;
    return true;
}

// A paused timer goes on from the time it had reached; any other counts from zero again. The flags
// are replaced whole, so the pause has to be tested before they are written.
void HUDTimer::Start()
{
    if (!IsPaused()) fElapsed = 0.0f;
    iFlags = kFlagRunning;
}

HUDTimer* HUDTree::CreateTimer(const char* pTag)
{
    HUDTimer* p = HUDTreeTags::Allocate(oTimerTags, pTag, kTimerKind);
    if (!p) return nullptr;
    p->pTree = this;
    // The timer is filed under its own address, which lets DestroyTimer check a pointer by look-up
    // alone. The tag is entered only after this succeeds, so the failure path has no tag to undo.
    if (!oTimers.Add(p, p))
    {
        Memory::Free(p);
        HUDTreeTags::WarnNoMemory(kTimerKind);
        return nullptr;
    }
    HUDTreeTags::EnterTag(oTimerTags, pTag, p, kTimerKind);
    return p;
}

void HUDTree::DestroyTimer(HUDTimer* pTimer)
{
    // Remove is both the membership test and the unfiling: a pointer the tree does not hold leaves
    // here before anything reads through it. The tag, program references and script handles then
    // go before the memory does, so none of them outlives the timer.
    if (!pTimer || !oTimers.Remove(pTimer)) return;
    HUDTreeTags::Remove(oTimerTags, pTimer);
    ForgetProgramReferences(pTimer);
    ForgetScriptHandles(pTimer);
    Memory::Free(pTimer);
}

void HUDTree::DestroyAllTimers()
{
    for (uint32 i = 0; i < oTimers.GetCount(); i++)
    {
        ForgetScriptHandles(oTimers.GetAt(i));
        Memory::Free(oTimers.GetAt(i));
    }
    // Both tables are emptied in one go after the loop, which spares the scan of the tag table
    // that DestroyTimer makes for each timer.
    oTimers.RemoveAll();
    oTimerTags.RemoveAll();
}

HUDTimer* HUDTree::GetTimerFromTag(const char* pTag) const
{
    return HUDTreeTags::Find(oTimerTags, pTag);
}

//------------------------------------------------------------------------------
// Output
//------------------------------------------------------------------------------
HUDOutput::~HUDOutput()
{
    SetRenderMap(nullptr);
    aTopLevelElements.RemoveAll();
}

void HUDOutput::SetRenderMap(GFXRenderMap* p)
{
    // Without this test, setting the map already held would release it before taking it again, and
    // could drop its last reference.
    if (p == pRenderMap) return;
    if (pRenderMap) pRenderMap->Release();
    pRenderMap = p;
    if (p) p->AddRef();
}

bool HUDOutput::AddTopLevelElement(HUDElement* p)
{
    if (aTopLevelElements.Contains(p)) return false;
    // Add gives a negative index on failure, so false means either already listed or not added.
    return aTopLevelElements.Add(p) >= 0;
}

HUDOutput* HUDTree::CreateOffscreenOutput(const String& sName)
{
    uint32 i;
    // A known name gives back its existing output, so callers can use this as find or create.
    if (oOffscreenOutputs.SearchIndex(sName, i)) return oOffscreenOutputs.GetAt(i);
    Kernel* pKernel = Kernel::GetInstance();
    ResourceFactory* pFactory = pKernel->GetResourceFactory();
    if (!pFactory) return nullptr;
    String sPath = pKernel->GetPackName();
    sPath += sName;
    GFXRenderMap* pMap = static_cast<GFXRenderMap*>(pFactory->GetResource(Resource::kTypeRenderMap, sPath));
    if (!pMap) return nullptr;
    HUDOutput* pOutput = nullptr;
    if (QEL_ALLOC(pOutput, true, 0) && pOutput)
    {
        pOutput->SetRenderMap(pMap);
        if (!oOffscreenOutputs.Add(sName, pOutput))
        {
            Memory::Free(pOutput);
            pOutput = nullptr;
        }
    }
    // The reference that came with GetResource is dropped whether or not an output was made; a
    // filed output keeps the map through the one SetRenderMap took.
    pMap->Release();
    return pOutput;
}

// Moves a component without a parent between the on-screen list and the named outputs. An empty
// name brings it back on screen, and is refused when it is not off screen.
bool HUDTree::SetElementOffscreenOutput(HUDElement* pElement, const String& sName)
{
    if (!IsElementValid(pElement) || pElement->pParent) return false;
    // Where it sits now, if off screen.
    uint32 iFrom = 0;
    while (iFrom < oOffscreenOutputs.GetCount() &&
           !oOffscreenOutputs.GetAt(iFrom)->GetTopLevelElements().Contains(pElement))
        iFrom++;
    const bool bOffscreen = iFrom < oOffscreenOutputs.GetCount();

    if (sName.IsEmpty())
    {
        if (!bOffscreen) return false;
        // It joins the on-screen list before leaving its output, so a failed add leaves it where
        // it was.
        if (!aTopLevelElements.Contains(pElement) && aTopLevelElements.Add(pElement) < 0) return false;
        HUDOutput* pFrom = oOffscreenOutputs.GetAt(iFrom);
        pFrom->RemoveTopLevelElement(pElement);
        if (pFrom->GetTopLevelElements().GetCount() == 0) DestroyOffscreenOutputAt(iFrom);
        return true;
    }

    HUDOutput* pTo = CreateOffscreenOutput(sName);
    if (!pTo) return false;
    // This also refuses a component that already sits in the named output.
    if (!pTo->AddTopLevelElement(pElement)) return false;
    aTopLevelElements.Remove(pElement);
    // A component sits in one output only: it leaves the one it was in,
    // which goes when left empty.
    if (bOffscreen)
    {
        // The search is made again because CreateOffscreenOutput may have added an entry to the
        // table and shifted iFrom. The target is skipped, since by now it contains the component
        // too.
        uint32 i;
        for (i = 0; i < oOffscreenOutputs.GetCount(); i++)
        {
            HUDOutput* p = oOffscreenOutputs.GetAt(i);
            if (p == pTo || !p->GetTopLevelElements().Contains(pElement)) continue;
            p->RemoveTopLevelElement(pElement);
            if (p->GetTopLevelElements().GetCount() == 0) DestroyOffscreenOutputAt(i);
            break;
        }
    }
    return true;
}

// The output's components return to the on-screen list before it is freed, so destroying an output
// does not destroy what it showed. The table entry goes last, and later indices then move down by
// one.
void HUDTree::DestroyOffscreenOutputAt(uint32 i)
{
    if (i >= oOffscreenOutputs.GetCount()) return;
    HUDOutput* pOutput = oOffscreenOutputs.GetAt(i);
    if (pOutput)
    {
        while (pOutput->GetTopLevelElements().GetCount())
        {
            HUDElement* p = pOutput->GetTopLevelElements()[0];
            if (!aTopLevelElements.Contains(p)) aTopLevelElements.Add(p);
            pOutput->RemoveTopLevelElementAt(0);
        }
        Memory::Free(pOutput);
    }
    oOffscreenOutputs.RemoveAt(i);
}

void HUDTree::DestroyOffscreenOutput(const String& sName)
{
    uint32 i;
    if (oOffscreenOutputs.SearchIndex(sName, i)) DestroyOffscreenOutputAt(i);
}

void HUDTree::DestroyAllOffscreenOutputs()
{
    while (oOffscreenOutputs.GetCount()) DestroyOffscreenOutputAt(0);
}

} // namespace EngineCore
} // namespace Torvane
