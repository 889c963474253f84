#pragma once
// Values shared by the graphics device and its callers: formats, pools,
// usages, lock flags, primitive types, vertex-format bits, the state ids of
// the render, texture-stage and sampler states, capabilities and the
// presentation parameters.
//
// The numbers are the ones the renderer's data and tables are written in
// (format ids, state ids, flag bits), so a value read from a table or a file
// needs no translation. Nothing here depends on OpenGL.

#include <array>
#include <cstdint>
#include <string>

namespace platform::gfx {

// Pixel, depth and index formats. Compressed formats are FourCC codes.
enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    V8U8 = 60,
    D16Lockable = 70,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    D24FS8 = 83,
    Index16 = 101,
    DXT1 = 0x31545844,  // 'DXT1'
    DXT2 = 0x32545844,
    DXT3 = 0x33545844,
    DXT4 = 0x34545844,
    DXT5 = 0x35545844,
};

bool isCompressed(Format format);
bool isDepthFormat(Format format);
// Bytes per pixel of an uncompressed colour format (0 for compressed ones).
uint32_t bytesPerPixel(Format format);
// Bytes of one row of `width` pixels: rows of 4 × 4 blocks for compressed
// formats (8 bytes per block for DXT1, 16 for the others).
uint32_t rowPitch(Format format, uint32_t width);
// Rows of the lockable image of a level `height` pixels high (block rows for
// compressed formats).
uint32_t pitchRows(Format format, uint32_t height);

enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };

namespace usage {
inline constexpr uint32_t kRenderTarget = 0x1;
inline constexpr uint32_t kDepthStencil = 0x2;
inline constexpr uint32_t kWriteOnly = 0x8;
inline constexpr uint32_t kSoftwareProcessing = 0x10;
inline constexpr uint32_t kDynamic = 0x200;
}  // namespace usage

namespace lock {
inline constexpr uint32_t kReadOnly = 0x10;
inline constexpr uint32_t kNoSysLock = 0x800;
inline constexpr uint32_t kNoOverwrite = 0x1000;
inline constexpr uint32_t kDiscard = 0x2000;
}  // namespace lock

enum class ResourceType : uint32_t { Surface = 1, Texture = 3, CubeTexture = 5 };

enum class PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Flexible vertex-format bits. The layouts the renderer draws with:
// 0x144 XYZRHW|DIFFUSE|TEX1, 0x252 XYZ|NORMAL|DIFFUSE|TEX2, 0x102 XYZ|TEX1,
// 0x152 XYZ|NORMAL|DIFFUSE|TEX1.
namespace fvf {
inline constexpr uint32_t kXyz = 0x002;
inline constexpr uint32_t kXyzRhw = 0x004;
inline constexpr uint32_t kPositionMask = 0x00E;
inline constexpr uint32_t kNormal = 0x010;
inline constexpr uint32_t kDiffuse = 0x040;
inline constexpr uint32_t kSpecular = 0x080;
inline constexpr uint32_t kTexCountMask = 0xF00;
inline constexpr uint32_t kTexCountShift = 8;
inline constexpr uint32_t kScreen2D = 0x144;
inline constexpr uint32_t kLitMesh = 0x252;
inline constexpr uint32_t kPointTex = 0x102;
inline constexpr uint32_t kMeshTex1 = 0x152;
}  // namespace fvf
// Bytes of one vertex of a layout; 0 for a layout the device does not draw.
uint32_t vertexStride(uint32_t fvfBits);

namespace clear {
inline constexpr uint32_t kTarget = 0x1;
inline constexpr uint32_t kZBuffer = 0x2;
inline constexpr uint32_t kStencil = 0x4;
}  // namespace clear

// Render-state ids (the subset the renderer sets; others are stored and
// ignored until a path reads them).
enum class RS : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    FogColor = 34,
    FogTableMode = 35,
    FogStart = 36,
    FogEnd = 37,
    FogDensity = 38,
    RangeFogEnable = 48,
    StencilEnable = 52,
    TextureFactor = 60,
    Lighting = 137,
    Ambient = 139,
    FogVertexMode = 140,
    ColorVertex = 141,
    LocalViewer = 142,
    NormalizeNormals = 143,
    DiffuseMaterialSource = 145,
    SpecularMaterialSource = 146,
    AmbientMaterialSource = 147,
    EmissiveMaterialSource = 148,
    MultisampleAntialias = 161,
    BlendOp = 171,
    Count = 256,
};

enum class TSS : uint32_t {
    ColorOp = 1,
    ColorArg1 = 2,
    ColorArg2 = 3,
    AlphaOp = 4,
    AlphaArg1 = 5,
    AlphaArg2 = 6,
    BumpEnvMat00 = 7,
    BumpEnvMat01 = 8,
    BumpEnvMat10 = 9,
    BumpEnvMat11 = 10,
    TexCoordIndex = 11,
    BumpEnvLScale = 22,
    BumpEnvLOffset = 23,
    TextureTransformFlags = 24,
    Count = 33,
};

enum class SAMP : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    MaxAnisotropy = 10,
    Count = 14,
};

// Values of the states above.
namespace value {
inline constexpr uint32_t kCullNone = 1, kCullCw = 2, kCullCcw = 3;
inline constexpr uint32_t kCmpNever = 1, kCmpLess = 2, kCmpEqual = 3, kCmpLessEqual = 4,
                          kCmpGreater = 5, kCmpNotEqual = 6, kCmpGreaterEqual = 7, kCmpAlways = 8;
inline constexpr uint32_t kBlendZero = 1, kBlendOne = 2, kBlendSrcColor = 3,
                          kBlendInvSrcColor = 4, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6,
                          kBlendDestAlpha = 7, kBlendInvDestAlpha = 8, kBlendDestColor = 9,
                          kBlendInvDestColor = 10;
inline constexpr uint32_t kBlendOpAdd = 1, kBlendOpSubtract = 2, kBlendOpRevSubtract = 3,
                          kBlendOpMin = 4, kBlendOpMax = 5;
inline constexpr uint32_t kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3,
                          kTopModulate = 4, kTopModulate2x = 5, kTopAdd = 7,
                          kTopBlendCurrentAlpha = 16, kTopBumpEnvMapLuminance = 23,
                          kTopDotProduct3 = 24;
inline constexpr uint32_t kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3,
                          kTaSpecular = 4;
// Texture-coordinate index: the vertex set in the low bits, a generator in
// the high word.
inline constexpr uint32_t kTciPassThru = 0, kTciCameraSpaceNormal = 0x10000,
                          kTciCameraSpacePosition = 0x20000,
                          kTciCameraSpaceReflectionVector = 0x30000;
inline constexpr uint32_t kTtffCount2 = 2, kTtffCount3 = 3, kTtffCount4 = 4,
                          kTtffProjected = 256;
inline constexpr uint32_t kFogNone = 0, kFogLinear = 3;
inline constexpr uint32_t kMcsMaterial = 0, kMcsColor1 = 1, kMcsColor2 = 2;
inline constexpr uint32_t kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3,
                          kAddressBorder = 4;
inline constexpr uint32_t kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2,
                          kFilterAnisotropic = 3;
inline constexpr uint32_t kTtffDisable = 0;
}  // namespace value

enum class TransformState : uint32_t {
    View = 2,
    Projection = 3,
    Texture0 = 16,
    Texture1 = 17,
    Texture2 = 18,
    Texture3 = 19,
    World = 256,
};

// A colour with float channels, 1.0 full.
struct ColorValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

// A light of the fixed-function lighting, positions and directions in world
// space. Spot lights are lit as point lights.
struct Light {
    LightType type = LightType::Directional;
    ColorValue diffuse;
    ColorValue specular;
    ColorValue ambient;
    std::array<float, 3> position{};
    std::array<float, 3> direction{0.0f, 0.0f, 1.0f};
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
    friend bool operator==(const Light&, const Light&) = default;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0.0f;
    friend bool operator==(const Material&, const Material&) = default;
};

// Capability bits the survey reads.
namespace caps {
inline constexpr uint32_t kRasterFogVertex = 0x00000080;
inline constexpr uint32_t kRasterZFog = 0x00200000;
inline constexpr uint32_t kRasterWFog = 0x00100000;
inline constexpr uint32_t kTexOpBumpEnvMap = 0x00200000;
inline constexpr uint32_t kTexOpBumpEnvMapLuminance = 0x00400000;
inline constexpr uint32_t kTexOpDotProduct3 = 0x00800000;
inline constexpr uint32_t kDevTextureVideoMemory = 0x00000200;
inline constexpr uint32_t kFilterMinLinear = 0x00000200;
inline constexpr uint32_t kFilterMinAnisotropic = 0x00000400;
inline constexpr uint32_t kFilterMagLinear = 0x02000000;
inline constexpr uint32_t kFilterMagAnisotropic = 0x04000000;
constexpr uint32_t shaderVersion(uint32_t major, uint32_t minor) { return (major << 8) | minor; }
}  // namespace caps

struct DeviceCaps {
    uint32_t maxStreams = 16;
    uint32_t maxPrimitiveCount = 0xFFFFF;
    uint32_t maxVertexIndex = 0xFFFFFF;
    uint32_t vertexShaderVersion = caps::shaderVersion(3, 0);
    uint32_t pixelShaderVersion = caps::shaderVersion(3, 0);
    uint32_t rasterCaps = caps::kRasterFogVertex | caps::kRasterZFog | caps::kRasterWFog;
    uint32_t textureOpCaps = caps::kTexOpBumpEnvMap | caps::kTexOpDotProduct3;
    uint32_t maxTextureBlendStages = 8;
    uint32_t devCaps = caps::kDevTextureVideoMemory;
    uint32_t textureFilterCaps = caps::kFilterMinLinear | caps::kFilterMagLinear;
    uint32_t maxAnisotropy = 1;
};

struct AdapterIdentifier {
    std::string description;
    std::string driver;
    std::string deviceName;
    uint64_t driverVersion = 0;  // high 32 bits product/version, low 32 bits sub/build
    uint32_t deviceId = 0;
    uint32_t revision = 0;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = Format::Unknown;
};

namespace present_interval {
inline constexpr uint32_t kDefault = 0;
inline constexpr uint32_t kImmediate = 0x80000000u;
}  // namespace present_interval

// What the device is created or reset with. In window mode a back-buffer
// size of 0 takes the window's drawable size.
struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::A8R8G8B8;
    uint32_t backBufferCount = 1;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    Format autoDepthStencilFormat = Format::D16;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = present_interval::kDefault;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

struct Rect32 {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Column-major as OpenGL reads it is not what the renderer writes: matrices
// are row-major with row vectors (v' = v × M), the layout the renderer's
// maths uses.
struct Matrix {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

}  // namespace platform::gfx
