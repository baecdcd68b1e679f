#pragma once
// The scene "gallery": every kind of UI element in its states (normal, pressed, disabled, on and
// off, filled, focused text, size runs) and a few world drawables, for people to look at and for
// the front end's tests, which find the elements by their names.

namespace render {

inline constexpr const char* GALLERY_SCENE = "gallery";

// Registers the scene's builder with the scene manager.
void RegisterGalleryScene();

}  // namespace render
