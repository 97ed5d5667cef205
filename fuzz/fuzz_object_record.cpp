// Reads arbitrary bytes as an object record, as scene files, model files and
// group sections hold them, in the player, with a sound bank "Effects", an
// animation bank "Beats", textures "Plain" and "Foo", a render map "Mirror",
// a particle system "Sparks" and a trail "Streak" present.
//
// The record reaches its reader through the cache's open callback, so the
// buffer holds exactly the input and AddressSanitizer sees any read past it.
// Checks: a record that loads and saves (a part or controller that cannot
// write its whole section makes the save fail) gives bytes that load whole
// and save to the same bytes again. Group sections nest whole records, so
// the seeds hold groups of groups, shapes and cameras.
#include "FuzzSupport.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <cstdint>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("obr", {});
}

// Kept for the whole run, and reachable, so the leak check at exit is quiet.
Resource* aResources[7];

bool Start()
{
    if (!Kernel::GetInstance()->Init(Kernel::kModePlayer)) return false;
    Kernel::GetInstance()->SetWorkPath(String(WorkPath().c_str()));
    ResourceFactory* pFactory = Kernel::GetInstance()->GetResourceFactory();
    aResources[0] = pFactory->CreatePersistantResource(Resource::kTypeSoundBank, String("Effects"));
    aResources[1] = pFactory->CreatePersistantResource(Resource::kTypeTexture, String("Plain"));
    aResources[2] = pFactory->CreatePersistantResource(Resource::kTypeTexture, String("Foo"));
    aResources[3] = pFactory->CreatePersistantResource(Resource::kTypeRenderMap, String("Mirror"));
    aResources[4] = pFactory->CreatePersistantResource(Resource::kTypeParticleSystem, String("Sparks"));
    aResources[5] = pFactory->CreatePersistantResource(Resource::kTypePolygonTrail, String("Streak"));
    aResources[6] = pFactory->CreatePersistantResource(Resource::kTypeAnimBank, String("Beats"));
    // Unknown names make the factories look for files: keep that quiet.
    Log::SetWarningCallback([](int32, const char*) {});
    Log::SetErrorCallback([](int32, const char*) {});
    for (Resource* p : aResources)
        if (!p) return false;
    return true;
}

// Loads the bytes into the object; true when the record loads, and with
// bWhole when it ends at the last byte.
bool Load(Object& o, const uint8_t* pData, uint32 iSize, bool bWhole)
{
    File oFile;
    const bool b = OpenRecord(oFile, pData, iSize) && o.Load(oFile) && (!bWhole || oFile.GetCursor() == iSize);
    oFile.Close();
    return b;
}

// The record's bytes, or false when Save fails.
bool Saved(Object& o, std::string& s)
{
    File oFile;
    Check(oFile.OpenForSave((WorkPath() + "record").c_str(), true));
    const bool b = o.Save(oFile);
    const Buffer& r = oFile.GetStream();
    s.assign(reinterpret_cast<const char*>(r.GetData()), r.GetSize());
    oFile.Discard();
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    Check(bStarted);
    ObjectFactory* pFactory = Kernel::GetInstance()->GetObjectFactory();

    Object* p = pFactory->CreateObject(0u, 0);
    Check(p != nullptr);
    std::string sFirst;
    const bool bRoundTrip = Load(*p, pData, (uint32)iSize, false) && Saved(*p, sFirst);
    p->Release();
    if (!bRoundTrip) return 0;

    Object* q = pFactory->CreateObject(0u, 0);
    Check(Load(*q, Data(sFirst), (uint32)sFirst.size(), true));
    std::string sAgain;
    Check(Saved(*q, sAgain));
    Check(sAgain == sFirst);
    q->Release();
    return 0;
}
