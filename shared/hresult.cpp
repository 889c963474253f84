/*
 * Turns a result code into its symbolic name by scanning a constant table from the top. The names
 * are string literals, so the returned pointer stays valid for the whole run and must not be
 * freed. A table can hold two names for one value, where a switch would reject the duplicate case.
 */
#include "shared/hresult.h"

namespace {

struct NamedCode {
    HRESULT code;
    const char* name;
};

// E_INVALIDARG and DSERR_INVALIDPARAM share one value; the first row wins.
constexpr NamedCode kNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_POINTER, "E_POINTER"},
    {E_ABORT, "E_ABORT"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_HANDLE, "E_HANDLE"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
    {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
    {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
    {DSERR_NODRIVER, "DSERR_NODRIVER"},
    {DIERR_INPUTLOST, "DIERR_INPUTLOST"},
    {DIERR_NOTACQUIRED, "DIERR_NOTACQUIRED"},
};

}  // namespace

const char* hresultName(HRESULT hr) {
    for (const NamedCode& entry : kNames) {
        if (entry.code == hr) {
            return entry.name;
        }
    }
    // A code outside the table still gets a text, never null, so callers can append the result
    // without a test.
    return "Unknown";
}
