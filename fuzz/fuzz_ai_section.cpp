// Reads arbitrary bytes as the AI section of an object record into a
// controller whose models "Brain" (nScore, sName) and "Helper" (bOn) exist.
//
// The section reaches its reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: at most one instance per model and at most 255 of them; what loads
// saves, and the saved bytes load and save to the same bytes again, unless a
// value holds an XML document (the parser takes some malformed texts that it
// then prints as a different document).
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("ais", {});
}

// Kept for the whole run, and reachable, so the leak check at exit is quiet.
AIModel* aModels[2];

AIModel* MakeModel(const char* pName, std::initializer_list<const char*> aVariables)
{
    Resource* p = Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(Resource::kTypeAIModel,
                                                                                        String(pName));
    Check(p != nullptr);
    for (const char* v : aVariables) static_cast<AIModel*>(p)->GetVariables().Add(String(v), AIVariableTemplate());
    return static_cast<AIModel*>(p);
}

bool Start()
{
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return false;
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    aModels[0] = MakeModel("Brain", {"nScore", "sName"});
    aModels[1] = MakeModel("Helper", {"bOn"});
    // Unknown names make the factory look for files: keep that quiet.
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    return true;
}

bool Load(AIController& o, const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);
    File oFile;
    bool b = oFile.OpenForLoad("section", true) && o.Load(oFile);
    oFile.Close();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    return b;
}

std::string Saved(const AIController& o)
{
    File oFile;
    Check(oFile.OpenForSave((WorkPath() + "out").c_str(), true));
    Check(o.Save(oFile));
    const Buffer& r = oFile.GetStream();
    const std::string s(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
    oFile.Close();
    return s;
}

bool HasXML(const AIVariable& v)
{
    if (v.GetType() == AIVariable::kTypeXML) return true;
    if (const AIVariableArray* p = v.GetTableValue())
        for (uint32 i = 0; i < p->GetCount(); i++)
            if (HasXML((*p)[i])) return true;
    return false;
}

bool HasXML(const AIController& o)
{
    for (uint32 i = 0; i < o.GetAIInstanceCount(); i++)
    {
        const StringHashTable<AIVariable, 11>& t = o.GetAIInstanceAt(i)->GetSavedValues();
        for (uint32 k = 0; k < t.GetCount(); k++)
            if (HasXML(t.GetAt(k))) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Start();
    Check(bStarted);

    AIController o;
    if (!Load(o, pData, (uint32)iSize)) return 0;
    Check(o.GetAIInstanceCount() <= 2);
    for (uint32 i = 0; i < o.GetAIInstanceCount(); i++)
        for (uint32 k = i + 1; k < o.GetAIInstanceCount(); k++)
            Check(o.GetAIInstanceAt(i)->GetModel() != o.GetAIInstanceAt(k)->GetModel());
    const std::string sFirst = Saved(o);
    AIController oAgain;
    Check(Load(oAgain, reinterpret_cast<const uint8_t*>(sFirst.data()), (uint32)sFirst.size()));
    Check(HasXML(o) || Saved(oAgain) == sFirst);
    return 0;
}
