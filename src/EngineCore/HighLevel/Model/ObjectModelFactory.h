//------------------------------------------------------------------------------
// The factory of object models, found under "Models/". The kernel makes it at
// start-up; at shut-down its content report names the models still alive.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/String.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectModelFactory
{
public:
    ObjectModelFactory() : sDirectory("Models/") {}
    ~ObjectModelFactory() {}

    const String& GetDirectory() const { return sDirectory; }
    // Logs the models still listed.
    void DumpContent() const;

private:
    ObjectModelFactory(const ObjectModelFactory&) = delete;
    ObjectModelFactory& operator=(const ObjectModelFactory&) = delete;

    String sDirectory;
};

} // namespace EngineCore
} // namespace Torvane
