#pragma once
// HRESULT-style result codes.
//
// Our platform layer reports failures as these codes so that callers can log
// the symbolic name on the line after "  FAILED", as every failure report of
// the engine does. Negative means failure.

#include <cstdint>

using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT hresultFromBits(uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hresultFromBits(0x80004001u);
constexpr HRESULT E_POINTER = hresultFromBits(0x80004003u);
constexpr HRESULT E_ABORT = hresultFromBits(0x80004004u);
constexpr HRESULT E_FAIL = hresultFromBits(0x80004005u);
constexpr HRESULT E_UNEXPECTED = hresultFromBits(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = hresultFromBits(0x80070005u);
constexpr HRESULT E_HANDLE = hresultFromBits(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = hresultFromBits(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hresultFromBits(0x80070057u);

// Device codes of the graphics layer (facility 0x876).
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = hresultFromBits(0x88760818u);
constexpr HRESULT D3DERR_NOTFOUND = hresultFromBits(0x88760866u);
constexpr HRESULT D3DERR_MOREDATA = hresultFromBits(0x88760867u);
constexpr HRESULT D3DERR_DEVICELOST = hresultFromBits(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = hresultFromBits(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = hresultFromBits(0x8876086Au);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = hresultFromBits(0x8876017Cu);
constexpr HRESULT D3DERR_INVALIDCALL = hresultFromBits(0x8876086Cu);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = hresultFromBits(0x88760827u);
constexpr HRESULT D3DXERR_INVALIDDATA = hresultFromBits(0x88760B59u);

// Sound layer codes (facility 0x878).
constexpr HRESULT DSERR_ALLOCATED = hresultFromBits(0x8878000Au);
constexpr HRESULT DSERR_INVALIDPARAM = hresultFromBits(0x80070057u);
constexpr HRESULT DSERR_BUFFERLOST = hresultFromBits(0x88780096u);
constexpr HRESULT DSERR_NODRIVER = hresultFromBits(0x88780078u);

// Input layer codes.
constexpr HRESULT DIERR_INPUTLOST = hresultFromBits(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = hresultFromBits(0x8007000Cu);

// The symbolic name of a code, "Unknown" for one not in our table.
const char* hresultName(HRESULT hr);
