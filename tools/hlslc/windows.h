/* The few Windows types and values vkd3d-shader's common headers use, for a native build
 * of the shader compiler on Linux. */
#ifndef HLSLC_WINDOWS_H
#define HLSLC_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
/* Windows keeps its long at 32 bits, but long on 64-bit Linux has 64, hence the fixed-width type. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef size_t SIZE_T;
typedef unsigned int UINT;
typedef float FLOAT;
typedef char CHAR;
typedef int INT;
/* A UTF-16 unit; Linux's own wchar_t is 32 bits wide. */
typedef uint16_t WCHAR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef const char *LPCSTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    unsigned char Data4[8];
} GUID, IID;
typedef const GUID *REFGUID;
typedef const IID *REFIID;

#ifndef min
/* The chosen argument is evaluated twice: with i = 2, min(i++, 5) gives 3 and leaves i at 4. */
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif

/* Steps back from a member to its struct: a field at offset 16, found at 0x1010, gives 0x1000. */
#define CONTAINING_RECORD(address, type, field) \
    ((type *)((char *)(address) - offsetof(type, field)))

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* The cast to a signed 32-bit type turns the set top bit into a negative value, which FAILED
   relies on. */
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000e)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887a0002)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887a0003)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887a0004)
#define DXGI_ERROR_ALREADY_EXISTS ((HRESULT)0x887a0036)
/* S_FALSE is 1, so it passes here though it differs from S_OK. */
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

#endif
