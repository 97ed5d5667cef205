//------------------------------------------------------------------------------
// What the cache and xml bindings let a script name: the addresses it may
// fetch from or send to, and the cache file names it may use.
//
// Scripts and downloaded data choose these texts, so they are held to their
// folders: a network address is an "http://" (or "https://") address; a
// local file, given as a "file://" address or as a plain path, has no ".."
// part and, when its path is absolute, lies inside the data folder (the
// kernel's work path) or the pack's folder (the current game's). Anything
// else is refused with a warning naming the script function.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{
namespace ScriptBinding
{

// An address for a download or an upload; the empty address is allowed (the
// cache makes no request for it).
bool IsAllowedAddress(const char* pAddress, const char* pFunction);

// A cache file name: a plain name or path, or a "file://" address.
bool IsAllowedCacheName(const char* pName, const char* pFunction);

} // namespace ScriptBinding
} // namespace EngineCore
} // namespace Torvane
