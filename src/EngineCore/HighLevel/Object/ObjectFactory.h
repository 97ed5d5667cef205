//------------------------------------------------------------------------------
// The factory of scene objects. The kernel makes it at start-up; at shut-down
// its content report names the objects still alive, which are the leaks.
//------------------------------------------------------------------------------
#pragma once

#include "EngineCore/LowLevel/Core/Types.h"

namespace Torvane
{
namespace EngineCore
{

class ObjectFactory
{
public:
    ObjectFactory() : iUsedCount(0) {}
    ~ObjectFactory() {}

    // Logs the objects in use.
    void DumpContent() const;

private:
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    uint32 iUsedCount;
};

} // namespace EngineCore
} // namespace Torvane
