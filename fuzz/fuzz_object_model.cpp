// Reads arbitrary bytes as an object model file ("mdo"): first the list of
// referenced resources that scene preloading reads ahead, then the whole
// model, in the player.
//
// The file reaches its readers through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: the read-ahead leaves the cursor where it was and lists each
// resource once; a model that loads and saves (default objects with parts
// whose section is not written yet make the save fail) gives a file that
// loads and saves to the same bytes again.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("mdo", {"Models"});
}

bool Start()
{
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return false;
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    return true;
}

// The bytes are the file of the model "fuzz" alone: a model its default
// object names (say "a/fuzz", whose file lies in another folder) must not
// load from them too.
bool ServeModelFile(String& sPath, Buffer& oBuffer, float& fProgress, uint32& iOffset, uint32& iTotalSize,
                    void* pOwner)
{
    if (!(sPath == ObjectModel::GetFilePath(String("fuzz")))) return false;
    return ServeInput(sPath, oBuffer, fProgress, iOffset, iTotalSize, pOwner);
}

// A listed model named "fuzz" loaded from the bytes, served as its file;
// null when they do not load.
ObjectModel* LoadModel(const uint8_t* pData, uint32 iSize)
{
    ObjectModel* p = Kernel::GetInstance()->GetObjectModelFactory()->CreateObjectModel(0);
    Check(p != nullptr);
    p->SetName(String("fuzz"));
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeModelFile, &oInput);
    File oFile;
    const bool bLoaded = oFile.OpenForLoad(ObjectModel::GetFilePath(p->GetName()).GetBuffer(), true) && p->Load(oFile);
    oFile.Close();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    if (bLoaded) return p;
    p->Release();
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    Check(bStarted);

    {
        File oFile;
        if (OpenRecord(oFile, pData, (uint32)iSize))
        {
            const uint32 iCursor = iSize > 3 ? 3 : (uint32)iSize;
            oFile.SetCursor(iCursor);
            Array<ResourceRef> aList;
            ObjectModel::ReadReferencedResources(oFile, aList);
            Check(oFile.GetCursor() == iCursor);
            for (uint32 i = 0; i < aList.GetCount(); i++)
                for (uint32 k = i + 1; k < aList.GetCount(); k++) Check(!(aList[i] == aList[k]));
            oFile.Close();
        }
    }

    ObjectModel* p = LoadModel(pData, (uint32)iSize);
    if (!p) return 0;
    const bool bSaved = p->SaveToDisk();
    p->Release();
    if (!bSaved) return 0;
    const std::string sFirst = ReadFile(WorkPath() + "Models/fuzz.mdo");
    ObjectModel* pAgain = LoadModel(Data(sFirst), (uint32)sFirst.size());
    Check(pAgain != nullptr);
    Check(pAgain->SaveToDisk());
    pAgain->Release();
    Check(ReadFile(WorkPath() + "Models/fuzz.mdo") == sFirst);
    return 0;
}
