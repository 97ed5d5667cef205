// Reads arbitrary bytes as the file of the scene "fuzz" ("scn"), in the
// player, with the bytes served as that file alone through the cache's open
// callback, so that AddressSanitizer sees any read past them.
//
// The sound device runs on SDL's dummy audio, and the work folder holds the
// music "m", so that a sound section naming it lists it.
//
// Checks: what a scene that loads saves loads again and saves to the same
// bytes.
#include "FuzzSupport.h"
#include "KernelFuzzSupport.h"
#include "OggVorbisWriter.h"

#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace Torvane::EngineCore;
using namespace QelFuzz;

namespace
{

const std::string& WorkPath()
{
    return WorkFolder("scn", {"Scenes", "Resources/Musics"});
}

// A tenth of a second of A4, as the music "m".
bool WriteMusic()
{
    std::vector<uint8_t> a;
    if (!QelMedia::EncodeOggVorbis(QelMedia::SineTone(440.0f, 0.1f, 0.5f, 44100), 44100, 0.3f, a)) return false;
    std::ofstream oOut(WorkPath() + "Resources/Musics/m.mus", std::ios::binary);
    oOut.write(reinterpret_cast<const char*>(a.data()), (std::streamsize)a.size());
    return (bool)oOut;
}

Scene* pScene = nullptr;

bool Start()
{
    if (!StartQuietPlayer(WorkPath())) return false;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!WriteMusic() || !Kernel::GetInstance()->GetSNDDevice()->Init()) return false;
    pScene = Kernel::GetInstance()->GetSceneFactory()->CreatePersistantScene(String("fuzz"));
    return pScene != nullptr;
}

bool ServeSceneFile(String& sPath, Buffer& oBuffer, float& fProgress, uint32& iOffset, uint32& iTotalSize,
                    void* pOwner)
{
    if (!(sPath == pScene->GetFilePath())) return false;
    return ServeInput(sPath, oBuffer, fProgress, iOffset, iTotalSize, pOwner);
}

// The scene loaded from the bytes, served as its file.
bool LoadScene(const uint8_t* pData, uint32 iSize)
{
    Input oInput = {pData, iSize};
    File::SetOpenCacheFileCallback(ServeSceneFile, &oInput);
    const bool bLoaded = pScene->Reload();
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    return bLoaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    static const bool bStarted = Start();
    Check(bStarted);

    // Objects whose parts cannot write their sections yet make the save fail.
    if (LoadScene(pData, (uint32)iSize) && pScene->Save())
    {
        const std::string sFirst = ReadFile(WorkPath() + "Scenes/fuzz.scn");
        Check(LoadScene(Data(sFirst), (uint32)sFirst.size()));
        Check(pScene->Save());
        Check(ReadFile(WorkPath() + "Scenes/fuzz.scn") == sFirst);
    }
    pScene->Clear();
    return 0;
}
