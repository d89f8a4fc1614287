// The DirectX result texts: DirectDraw and system results as their documented meaning,
// Direct3D results as their constant name.
#include <cstdint>

#include "core/errors.h"
#include "platform/dxresult.h"

namespace {

// One row of the lookup table, pairing a result code with the text that ERR_DDText hands out for
// it. It is a plain aggregate without a constructor, which lets both the braced rows and the
// D3D_NAME rows fill it at compile time. The rows are positional, code first and text second, so
// the order of these two members must match them; a new member belongs at the end, where existing
// rows would leave it zero.
struct ResultText {
  // The full 32-bit result, severity and facility bits included, because the lookup compares the
  // whole value. A failure has its top bit set: E_FAIL, 0x80004005, is 2147500037 here but would
  // be -2147467259 as a signed number. Keeping it unsigned, like DDRVAL and the parameter of
  // ERR_DDText, compares equal types and avoids a sign mismatch.
  uint32_t code;
  // Points at a string literal, which lasts for the whole run, so the row owns nothing and callers
  // may keep the pointer without copying or freeing it. The text does not identify the code, since
  // two rows can share the same wording; code that must tell results apart has to compare the
  // numbers.
  const char* text;
};

// Builds a row from a constant's name alone, so the text cannot drift from the code. The #
// operator turns the argument into a string exactly as spelled, before any macro expansion, while
// the first use still yields the value: D3D_NAME(D3DERR_LIGHT_SET_FAILED) gives
// {D3DERR_LIGHT_SET_FAILED, "D3DERR_LIGHT_SET_FAILED"}. Pass the bare constant name and not an
// expression or a wrapping macro, because whatever is written here is what the log reader sees.
// The separating comma comes from the table, and the macro is undefined right after it.
#define D3D_NAME(code) {code, #code}

// Read-only and built at compile time, so lookups from several threads need no lock. The array
// takes its size from the rows, so adding one needs no count changed elsewhere. The lookup does
// not rely on numeric order, but position matters if two constants ever share a value: the earlier
// row wins and the later one is never reached, without the compile error that duplicate switch
// cases would give. Rows made with D3D_NAME must stay above the #undef.
constexpr ResultText kResultTexts[] = {
    {DD_OK, "No error."},
    {DDERR_UNSUPPORTED, "The operation is not supported."},
    {DDERR_GENERIC, "There is an undefined error condition."},
    {DDERR_OUTOFMEMORY, "DirectDraw does not have enough memory to perform the operation."},
    {DDERR_INVALIDPARAMS, "One or more of the parameters passed to the method are incorrect."},
    {DDERR_ALREADYINITIALIZED, "The object has already been initialized."},
    {DDERR_CANNOTATTACHSURFACE, "A surface cannot be attached to another requested surface."},
    {DDERR_CANNOTDETACHSURFACE, "A surface cannot be detached from another requested surface."},
    {DDERR_CURRENTLYNOTAVAIL, "No support is currently available."},
    {DDERR_EXCEPTION, "An exception was encountered while performing the requested operation."},
    {DDERR_HEIGHTALIGN,
     "The height of the provided rectangle is not a multiple of the required alignment."},
    {DDERR_INCOMPATIBLEPRIMARY,
     "The primary surface creation request does not match with the existing primary surface."},
    {DDERR_INVALIDCAPS,
     "One or more of the capability bits passed to the callback function are incorrect."},
    {DDERR_INVALIDCLIPLIST, "DirectDraw does not support the provided clip list."},
    {DDERR_INVALIDMODE, "DirectDraw does not support the requested mode."},
    {DDERR_INVALIDOBJECT, "DirectDraw received a pointer that was an invalid DirectDraw object."},
    {DDERR_INVALIDPIXELFORMAT, "The pixel format was invalid as specified."},
    {DDERR_INVALIDRECT, "The provided rectangle was invalid."},
    {DDERR_LOCKEDSURFACES, "One or more surfaces are locked, preventing the operation."},
    {DDERR_NO3D, "There is no 3D present."},
    {DDERR_NOALPHAHW,
     "No alpha acceleration hardware is present or available, causing the failure of the "
     "operation."},
    {DDERR_NOCLIPLIST, "No clip list is available."},
    {DDERR_NOCOLORCONVHW,
     "The operation cannot be carried out because no color-conversion hardware is present or "
     "available."},
    {DDERR_NOCOOPERATIVELEVELSET,
     "A create function is called without the SetCooperativeLevel method being called."},
    {DDERR_NOCOLORKEY, "The surface does not currently have a color key."},
    {DDERR_NOCOLORKEYHW,
     "The operation cannot be carried out because there is no hardware support for the "
     "destination color key."},
    {DDERR_NOEXCLUSIVEMODE,
     "Operation requires the application to have exclusive mode but the application does not "
     "have exclusive mode."},
    {DDERR_NOFLIPHW, "Flipping visible surfaces is not supported."},
    {DDERR_NOGDI, "There is no GDI present."},
    {DDERR_NOMIRRORHW,
     "The operation cannot be carried out because no mirroring hardware is present or "
     "available."},
    {DDERR_NOTFOUND, "The requested item was not found."},
    {DDERR_NOOVERLAYHW,
     "The operation cannot be carried out because no overlay hardware is present or "
     "available."},
    {DDERR_NORASTEROPHW,
     "The operation cannot be carried out because no appropriate raster operation hardware is "
     "present or available."},
    {DDERR_NOROTATIONHW,
     "The operation cannot be carried out because no rotation hardware is present or "
     "available."},
    {DDERR_NOSTRETCHHW,
     "The operation cannot be carried out because there is no hardware support for "
     "stretching."},
    {DDERR_NOT4BITCOLOR,
     "The DirectDrawSurface is not using a 4-bit color palette and the requested operation "
     "requires a 4-bit color palette."},
    {DDERR_NOT4BITCOLORINDEX,
     "The DirectDrawSurface is not using a 4-bit color index palette and the requested "
     "operation requires a 4-bit color index palette."},
    {DDERR_NOT8BITCOLOR,
     "The DirectDrawSurface is not using an 8-bit color palette and the requested operation "
     "requires an 8-bit color palette."},
    {DDERR_NOTEXTUREHW,
     "The operation cannot be carried out because no texture-mapping hardware is present or "
     "available."},
    {DDERR_NOVSYNCHW,
     "The operation cannot be carried out because there is no hardware support for vertical "
     "blank synchronized operations."},
    {DDERR_NOZBUFFERHW,
     "The operation to create a z-buffer in display memory or to perform a blit using a "
     "z-buffer cannot be carried out because there is no hardware support for z-buffers."},
    {DDERR_NOZOVERLAYHW,
     "The overlay surfaces cannot be z-layered based on the z-order because the hardware does "
     "not support z-ordering of overlays."},
    {DDERR_OUTOFCAPS,
     "The hardware needed for the requested operation has already been allocated."},
    // Kept: out of video memory reads the same as out of memory.
    {DDERR_OUTOFVIDEOMEMORY, "DirectDraw does not have enough memory to perform the operation."},
    {DDERR_OVERLAYCANTCLIP, "The hardware does not support clipped overlays."},
    {DDERR_OVERLAYCOLORKEYONLYONEACTIVE,
     "An attempt was made to have more than one color key active on an overlay."},
    {DDERR_PALETTEBUSY,
     "Access to this palette is being refused because the palette is already locked by another "
     "thread."},
    {DDERR_COLORKEYNOTSET, "No source color key was specified for this operation."},
    {DDERR_SURFACEALREADYATTACHED,
     "An attempt was made to attach a surface to another surface to which it is already "
     "attached."},
    {DDERR_SURFACEALREADYDEPENDENT,
     "An attempt was made to make a surface a dependency of another surface to which it is "
     "already dependent."},
    {DDERR_SURFACEBUSY,
     "Access to this surface is being refused because the surface is already locked by another "
     "thread."},
    {DDERR_SURFACEISOBSCURED,
     "Access to this surface is being refused because the surface is obscured."},
    {DDERR_SURFACELOST,
     "Access to this surface is being refused because the surface memory is gone. The "
     "DirectDrawSurface object representing this surface should have Restore called on it."},
    {DDERR_SURFACENOTATTACHED, "The requested surface is not attached."},
    {DDERR_TOOBIGHEIGHT, "The height requested by DirectDraw is too large."},
    {DDERR_TOOBIGSIZE,
     "The size requested by DirectDraw is too large, although the individual height and width "
     "are valid."},
    {DDERR_TOOBIGWIDTH, "The width requested by DirectDraw is too large."},
    {DDERR_UNSUPPORTEDFORMAT, "The FourCC format requested is not supported by DirectDraw."},
    {DDERR_UNSUPPORTEDMASK,
     "The bitmask in the pixel format requested is not supported by DirectDraw."},
    {DDERR_VERTICALBLANKINPROGRESS, "A vertical blank is in progress."},
    {DDERR_WASSTILLDRAWING,
     "The previous blit operation that is transferring information to or from this surface is "
     "incomplete."},
    {DDERR_XALIGN, "The provided rectangle was not horizontally aligned on a required boundary."},
    {DDERR_INVALIDDIRECTDRAWGUID,
     "The GUID passed to DirectDrawCreate is not a valid DirectDraw driver identifier."},
    {DDERR_DIRECTDRAWALREADYCREATED,
     "A DirectDraw object representing this driver has already been created for this process."},
    {DDERR_NODIRECTDRAWHW,
     "A hardware-only DirectDraw object creation was attempted but the driver did not support "
     "any hardware."},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "This process already has created a primary surface."},
    {DDERR_NOEMULATION, "Software emulation is not available."},
    {DDERR_REGIONTOOSMALL, "The region passed to the clipper's GetClipList method is too small."},
    {DDERR_CLIPPERISUSINGHWND,
     "An attempt was made to set a clip list for a clipper object that is already monitoring a "
     "window handle."},
    {DDERR_NOCLIPPERATTACHED, "No clipper object is attached to the surface object."},
    {DDERR_NOHWND,
     "Clipper notification requires a window handle, or no window handle has previously been "
     "set as the cooperative level window handle."},
    {DDERR_HWNDSUBCLASSED,
     "DirectDraw is prevented from restoring state because the DirectDraw cooperative level "
     "window handle has been subclassed."},
    {DDERR_HWNDALREADYSET,
     "The DirectDraw cooperative level window handle has already been set and cannot be reset "
     "while the process has surfaces or palettes created."},
    {DDERR_NOPALETTEATTACHED, "No palette object is attached to this surface."},
    {DDERR_NOPALETTEHW, "There is no hardware support for 16 or 256 color palettes."},
    {DDERR_BLTFASTCANTCLIP,
     "A clipper object is attached to a source surface that has been passed into a call to the "
     "BltFast method."},
    {DDERR_NOBLTHW, "There is no blitter hardware present."},
    {DDERR_NODDROPSHW, "There is no DirectDraw raster operation (ROP) hardware available."},
    {DDERR_OVERLAYNOTVISIBLE, "The GetOverlayPosition method was called on a hidden overlay."},
    {DDERR_NOOVERLAYDEST,
     "The GetOverlayPosition method was called on an overlay that UpdateOverlay has not been "
     "called on to establish a destination."},
    {DDERR_INVALIDPOSITION, "The position of the overlay on the destination is no longer legal."},
    {DDERR_NOTAOVERLAYSURFACE, "An overlay component was called for a non-overlay surface."},
    {DDERR_EXCLUSIVEMODEALREADYSET,
     "An attempt was made to set the cooperative level when it was already set to exclusive."},
    {DDERR_NOTFLIPPABLE, "An attempt has been made to flip a surface that cannot be flipped."},
    {DDERR_CANTDUPLICATE,
     "Primary and 3D surfaces, or surfaces that are implicitly created, cannot be duplicated."},
    {DDERR_NOTLOCKED, "An attempt was made to unlock a surface that was not locked."},
    {DDERR_CANTCREATEDC, "Windows cannot create any more device contexts (DCs)."},
    {DDERR_NODC, "No device context (DC) has ever been created for this surface."},
    {DDERR_WRONGMODE,
     "This surface cannot be restored because it was created in a different mode."},
    {DDERR_IMPLICITLYCREATED,
     "This surface cannot be restored because it is an implicitly created surface."},
    {DDERR_NOTPALETTIZED, "The surface being used is not a palette-based surface."},

    D3D_NAME(D3DERR_BADMAJORVERSION),
    D3D_NAME(D3DERR_BADMINORVERSION),
    D3D_NAME(D3DERR_EXECUTE_CREATE_FAILED),
    D3D_NAME(D3DERR_EXECUTE_DESTROY_FAILED),
    D3D_NAME(D3DERR_EXECUTE_LOCK_FAILED),
    D3D_NAME(D3DERR_EXECUTE_UNLOCK_FAILED),
    D3D_NAME(D3DERR_EXECUTE_LOCKED),
    D3D_NAME(D3DERR_EXECUTE_NOT_LOCKED),
    D3D_NAME(D3DERR_EXECUTE_FAILED),
    D3D_NAME(D3DERR_EXECUTE_CLIPPED_FAILED),
    D3D_NAME(D3DERR_TEXTURE_NO_SUPPORT),
    D3D_NAME(D3DERR_TEXTURE_CREATE_FAILED),
    D3D_NAME(D3DERR_TEXTURE_DESTROY_FAILED),
    D3D_NAME(D3DERR_TEXTURE_LOCK_FAILED),
    D3D_NAME(D3DERR_TEXTURE_UNLOCK_FAILED),
    D3D_NAME(D3DERR_TEXTURE_LOAD_FAILED),
    D3D_NAME(D3DERR_TEXTURE_LOCKED),
    D3D_NAME(D3DERR_TEXTURE_NOT_LOCKED),
    D3D_NAME(D3DERR_MATRIX_CREATE_FAILED),
    D3D_NAME(D3DERR_MATRIX_DESTROY_FAILED),
    D3D_NAME(D3DERR_MATRIX_SETDATA_FAILED),
    D3D_NAME(D3DERR_SETVIEWPORTDATA_FAILED),
    D3D_NAME(D3DERR_MATERIAL_CREATE_FAILED),
    D3D_NAME(D3DERR_MATERIAL_DESTROY_FAILED),
    D3D_NAME(D3DERR_MATERIAL_SETDATA_FAILED),
    D3D_NAME(D3DERR_LIGHT_SET_FAILED),
};

#undef D3D_NAME

}  // namespace

// Scans the table from the top and returns the text of the first row with exactly this code. The
// result is never null, so it can go straight into a "%s" of LOG_Printf. Success is looked up like
// any other value: DD_OK is 0, so a DDRVAL still at its initial 0 gives "No error." from the first
// row. The function neither reads nor changes DDRVAL; the caller passes the result it wants
// explained, and should do so before another call overwrites that global.
const char* ERR_DDText(uint32_t result) {
  // The cost grows with the row's position: DD_OK ends the scan at once, while
  // D3DERR_LIGHT_SET_FAILED, the last row, is found only after all the others have been compared.
  // That suits occasional failure reports better than a test made for every drawing call. The
  // match is on the exact value and not on the severity bit, so a different success code such as
  // S_FALSE, which is 1, matches no row and does not read as "No error."
  for (const ResultText& row : kResultTexts)
    if (row.code == result) return row.text;
  // Reached only when no row matched, for example for a result from another system component. This
  // text drops the number, so a caller that needs to trace such a result has to log the code
  // beside it. It is a literal like the table's texts, so callers can treat both kinds of return
  // alike and never need to free either.
  return "Unrecognized error value.";
}
