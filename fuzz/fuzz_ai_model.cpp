// Reads arbitrary bytes as an AI model file ("aim") and as a script value in
// its file form.
//
// Both reach their reader through the cache's open callback, so the buffer
// holds exactly the input and AddressSanitizer sees any read past it.
// Checks: whatever loads saves to bytes that load back and save to the same
// bytes again, unless it holds an XML document: the XML parser takes some
// malformed texts that it then prints as a different document.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

std::string Bytes(File& oFile)
{
    const Buffer& o = oFile.GetStream();
    return std::string(reinterpret_cast<const char*>(o.GetData()), o.GetSize());
}

const std::string& WorkPath()
{
    return WorkFolder("aim", {"Resources/AIModels"});
}

bool HasXML(const AIVariable& v)
{
    if (v.GetType() == AIVariable::kTypeXML) return true;
    if (const AIVariableArray* p = v.GetTableValue())
        for (uint32 i = 0; i < p->GetCount(); i++)
            if (HasXML((*p)[i])) return true;
    return false;
}

bool HasXML(AIModel* p)
{
    for (uint32 i = 0; i < p->GetVariables().GetCount(); i++)
        if (HasXML(p->GetVariables().GetAt(i).oInitValue)) return true;
    return false;
}

// The value's file form, saved.
std::string SavedValue(const AIVariable& v)
{
    File oFile;
    Check(oFile.OpenForSave((WorkPath() + "value").c_str(), true));
    v.Save(oFile);
    const std::string s = Bytes(oFile);
    oFile.Close();
    return s;
}

void LoadValue(const uint8_t* pData, uint32 iSize, AIVariable& v)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeInput, &oInput);
    File oFile;
    if (oFile.OpenForLoad("value", true)) v.Load(oFile);
    oFile.Close();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
}

std::string SavedModel(AIModel* p)
{
    Check(p->Save());
    File oFile;
    Check(oFile.OpenForLoad((WorkPath() + "Resources/AIModels/fuzz.aim").c_str(), true));
    const std::string s = Bytes(oFile);
    oFile.Close();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    if (iSize > 0xFFFFFFFFu) return 0;
    static const bool bStarted = Kernel::GetInstance()->Init(Kernel::kModePlayer);
    Check(bStarted);
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));

    AIVariable v;
    LoadValue(pData, (uint32)iSize, v);
    const std::string sValue = SavedValue(v);
    AIVariable w;
    LoadValue(reinterpret_cast<const uint8_t*>(sValue.data()), (uint32)sValue.size(), w);
    Check(HasXML(v) || SavedValue(w) == sValue);

    if (AIModel* p = LoadFrom<AIModel>(pData, (uint32)iSize))
    {
        const std::string sFirst = SavedModel(p);
        const bool bXML = HasXML(p);
        p->Release();
        AIModel* pAgain = LoadFrom<AIModel>(Data(sFirst), (uint32)sFirst.size());
        Check(pAgain != nullptr);
        Check(bXML || SavedModel(pAgain) == sFirst);
        pAgain->Release();
    }
    return 0;
}
