// Reads arbitrary bytes as HUD template command lines, one per line feed,
// compiles each into an action of a small instance and runs the tree.
//
// Each line is a string of exactly its own characters. Checks: compiling
// never reads outside a line nor loops (the fuzzer's time-out), and the
// actions run and the tree resets consistently.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{
void Silence(int32, const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    Log::SetMessageCallback(Silence);
    Log::SetWarningCallback(Silence);
    Log::SetErrorCallback(Silence);

    // The instance "in": components of several kinds, a timer and an action
    // for the lines' names to reach.
    HUDTemplate* pTemplate = nullptr;
    Check(HUDTemplate::Create(&pTemplate));
    const uint8 aKinds[] = {HUDElement::kTypeContainer, HUDElement::kTypeLabel,  HUDElement::kTypeButton,
                            HUDElement::kTypeList,      HUDElement::kTypeSlider, HUDElement::kTypeProgress};
    const char* const aNames[] = {"c", "l", "b", "li", "s", "p"};
    for (uint32 i = 0; i < 6; i++)
    {
        HUDTemplate::ElementDesc* d = pTemplate->CreateElement(String(aNames[i]), aKinds[i]);
        Check(d != nullptr);
        d->iFlags = HUDElement::kFlagVisible | HUDElement::kFlagActive;
        if (i) d->sParentName = "c";
    }
    pTemplate->CreateTimer(String("t"))->sActionName = "a";
    pTemplate->CreateAction(String("a"));
    HUDTree* pTree = nullptr;
    Check(QEL_ALLOC(pTree, true, 0) && pTree);
    Check(pTree->InstanciateTemplate(pTemplate, "in"));

    HUDAction* pAction = pTree->CreateAction("lines");
    Check(pAction != nullptr);
    const String sPrefix("in.");
    const char* p = reinterpret_cast<const char*>(pData);
    const char* pEnd = p + iSize;
    while (p < pEnd)
    {
        const char* pFeed = static_cast<const char*>(memchr(p, '\n', (size_t)(pEnd - p)));
        const char* pLineEnd = pFeed ? pFeed : pEnd;
        String sLine;
        sLine.SetData((uint32)(pLineEnd - p), p);
        pTree->CompileTemplateCommandLine(pAction, sLine, sPrefix);
        pTree->CompileTemplateCommandLine(pTree->GetActionFromTag("in.a"), sLine, sPrefix);
        p = pLineEnd + 1;
    }
    pTree->CallAction(pAction);
    pTree->CallActionWithTag("in.a");
    for (int i = 0; i < 60; i++) pTree->RunOneFrame(1.0f / 30.0f);
    pTree->DestroyTemplateInstance("in");
    Check(pTree->CheckValidity());
    pTree->Reset();
    Check(pTree->CheckValidity() && pTree->GetElementCount() == 0);
    pTree->Release();
    pTemplate->Release();
    return 0;
}
