//------------------------------------------------------------------------------
// What a scene keeps while it is preloaded: the scene file being read by the
// file manager's thread (then left open for the load to continue from), the
// object models and resources still to read, and what has been obtained.
// The scene's operations (ScenePreloading.cpp) drive it on the main thread.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectModel;

struct ScenePreloading
{
    ScenePreloading() : iVersion(0), iBodyStart(0), iStepsPerFrame(1), iSorted(0) {}

    // The scene file while the file manager reads it; empty otherwise.
    String sFilePath;
    // The version byte of the open file's header.
    uint8 iVersion;
    // Where the open file's body begins: the load reads it from there.
    uint32 iBodyStart;
    // Open after its header and resource entry were read.
    File oFile;
    uint32 iStepsPerFrame;
    uint8 iSorted;
    // Resources still to start, resources whose files are being read (in
    // start order), and those obtained from the factory (one reference each).
    Array<ResourceRef> aPending;
    Array<ResourceRef> aInProgress;
    Array<Resource*> aHeld;
    // Model names whose files remain to be read, and the caller's list, whose
    // models the scene holds once it is loaded.
    Array<String> aPendingModelNames;
    Array<String> aModelNamesToHold;
    Array<ObjectModel*> aHeldModels;
};

} // namespace EngineCore
} // namespace Torvane
