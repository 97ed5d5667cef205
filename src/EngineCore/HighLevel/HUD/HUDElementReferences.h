//------------------------------------------------------------------------------
// The reference rule of a component's counted fields (fonts, textures,
// movies, render and pixel maps), shared by the files of HUDElement.
//------------------------------------------------------------------------------
#pragma once

namespace Torvane
{
namespace EngineCore
{
namespace HUDElementReferences
{

// The held object is released, the new one gains a reference; the same
// object again changes nothing.
template <typename T>
void SetCounted(T*& pHeld, T* pNew)
{
    if (pNew == pHeld) return;
    if (pHeld) pHeld->Release();
    pHeld = pNew;
    if (pNew) pNew->AddRef();
}

template <typename T>
void ReleaseCounted(T*& pHeld)
{
    if (pHeld) pHeld->Release();
    pHeld = nullptr;
}

} // namespace HUDElementReferences
} // namespace EngineCore
} // namespace Torvane
