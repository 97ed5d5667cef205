// Reads arbitrary bytes as a HUD template file ("hud"), then instantiates
// what it holds twice in a tree, runs the tree, and destroys one instance
// and then the rest.
//
// The reader gets the bytes through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it.
// Checks: what loads saves to bytes that load back and save to the same
// bytes again; a template that did not load whole is instantiated all the
// same with what it read; after the first destruction no object of that
// instance is left, and the tree stays consistent throughout.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

void Silence(int32, const char*) {}

// The input is the template's file alone: a resource it names "fuzz" (a
// movie streamed by the file thread, say) finds no file.
bool ServeTemplateFile(String& sPath, Buffer& oBuffer, float& fProgress, uint32& iOffset, uint32& iTotalSize,
                       void* pOwner)
{
    const char* p = sPath.GetBuffer();
    const char* pSlash = p ? strrchr(p, '/') : nullptr;
    if (strcmp(pSlash ? pSlash + 1 : p, "fuzz.hud") != 0) return false;
    return ServeInput(sPath, oBuffer, fProgress, iOffset, iTotalSize, pOwner);
}

// Loads the bytes as the template "fuzz"; false when they do not load
// whole, the template keeping what it read.
bool LoadTemplate(HUDTemplate* p, const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeTemplateFile, &oInput);
    const bool bLoaded = p->Load();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    return bLoaded;
}

HUDTemplate* NewTemplate()
{
    HUDTemplate* p = nullptr;
    Check(HUDTemplate::Create(&p));
    p->SetName(String("fuzz"));
    return p;
}

const std::string& WorkPath()
{
    return WorkFolder("hud", {"Resources/HUD"});
}

// Every object of the tree whose tag begins with the prefix.
uint32 CountTagged(const HUDTree& o, const std::string& sPrefix)
{
    uint32 n = 0;
    for (uint32 i = 0; i < o.GetElementCount(); i++)
    {
        const char* p = o.GetElementTag(o.GetElementAt(i));
        if (p && std::string(p).compare(0, sPrefix.size(), sPrefix) == 0) n++;
    }
    return n;
}

void Instantiate(HUDTemplate* pTemplate)
{
    HUDTree* pTree = nullptr;
    Check(QEL_ALLOC(pTree, true, 0) && pTree);
    Check(pTree->InstanciateTemplate(pTemplate, "one"));
    Check(pTree->InstanciateTemplate(pTemplate, "two"));
    // The actions all start, the initial ones already run.
    for (uint32 i = 0; i < pTemplate->GetActions().GetCount(); i++)
        pTree->CallActionWithTag(("one." + std::string(pTemplate->GetActions().GetKeyAt(i).GetBuffer())).c_str());
    for (int i = 0; i < 30; i++) pTree->RunOneFrame(1.0f / 30.0f);
    pTree->DestroyTemplateInstance("one");
    Check(CountTagged(*pTree, "one.") == 0);
    Check(pTree->CheckValidity());
    for (int i = 0; i < 5; i++) pTree->RunOneFrame(0.1f);
    pTree->DestroyTemplateInstance("two");
    Check(CountTagged(*pTree, "two.") == 0);
    pTree->Reset();
    Check(pTree->CheckValidity() && pTree->GetElementCount() == 0);
    pTree->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Log::SetMessageCallback(Silence);
    Log::SetWarningCallback(Silence);
    Log::SetErrorCallback(Silence);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));

    // What loads saves to bytes that load back and save the same again.
    HUDTemplate* p = NewTemplate();
    if (LoadTemplate(p, pData, (uint32)iSize))
    {
        const std::string sPath = WorkPath() + "Resources/HUD/fuzz.hud";
        Check(p->Save());
        const std::string sFirst = ReadFile(sPath);
        HUDTemplate* pAgain = NewTemplate();
        Check(LoadTemplate(pAgain, Data(sFirst), (uint32)sFirst.size()));
        Check(pAgain->Save());
        Check(ReadFile(sPath) == sFirst);
        pAgain->Release();
    }
    Instantiate(p);
    p->RemoveAllElements();
    Check(p->GetElements().GetCount() == 0);
    p->Release();
    return 0;
}
