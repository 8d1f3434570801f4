// The renderer and the image batch, shared by the drawing and the text. Private to the
// platform layer.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>

namespace platform::detail {

/// The open renderer; null without graphics or with headless graphics.
SDL_Renderer* Renderer();
/// A number that changes whenever a new renderer is opened; textures belong to one renderer.
uint64_t RendererId();

/// One textured quad in window pixels, corners in the order top-left, top-right, bottom-left,
/// bottom-right of the source rectangle (u0, v0)-(u1, v1) (texture coordinates in [0, 1]).
/// Tinted by the current colour and alpha, blended by the current blend mode; joins the queued
/// batch when texture and blend mode agree with it, else submits the batch first.
void QueueQuad(SDL_Texture* texture, const SDL_FPoint (&corners)[4], float u0, float v0, float u1,
               float v1);

/// Submits the queued quads.
void FlushBatch();

/// Notes that a drawing call failed, with `what` and SDL's reason, unless one already did:
/// DrawingFailed reports the first.
void DrawingFailure(const char* what);

/// The quads queued and not yet submitted, four corners each in the order QueueQuad takes them.
/// For the tests that hold the batch to the transform's formula bit for bit.
std::span<const SDL_Vertex> QueuedVertices();

/// Closes the font and forgets the text's texture, which goes with its renderer; the next text
/// drawn opens them again. Part of ending the graphics.
void EndText();

/// The TrueType font built into the program.
std::span<const uint8_t> EmbeddedFont();

}  // namespace platform::detail
