/*
 * Walks the UI elements in draw order and turns each object into ImGui draw commands, with canvas
 * rectangles mapped to window pixels by the letterbox. VisibleInDrawOrder drops what a full-canvas
 * picture hides; Paint then draws each object once as body, control parts and text, adds scroll
 * bars after a view's last content and the focus ring on top. Editable input fields are the
 * exception to plain drawing: they run a real ImGui text widget, and PaintInputField keeps its
 * focus and text in step with the model. That relies on lastFocused_, which holds the focus from
 * the end of the previous Paint.
 */
#include "render/UiPainter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "engine/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "render/DrawHelpers.h"
#include "render/Theme.h"

namespace render {

using engine::Color;
using engine::Rect;

namespace {

constexpr float PI = engine::Mathf::PI;

ImVec2 Min(const Rect& r) { return {r.x, r.y}; }
ImVec2 Max(const Rect& r) { return {r.xMax(), r.yMax()}; }

// Only enabled controls count, and the first one found wins; PaintObject then finds out its kind
// by casting.
engine::Selectable* ControlOf(engine::GameObject* o) {
  for (engine::Selectable* s : o->GetComponents<engine::Selectable>())
    if (s->enabled()) return s;
  return nullptr;
}

// The nearest control at or above the object: a label on a disabled button is pale too.
const engine::Selectable* OwningControl(const engine::GameObject* o) {
  // The search ends at the first enabled control going up, so an interactable control inside a
  // disabled one keeps its own label dark.
  for (const engine::GameObject* p = o; p; p = p->parent())
    for (const engine::Selectable* s : p->GetComponents<engine::Selectable>())
      if (s->enabled()) return s;
  return nullptr;
}

// The body colour for buttons that have no shown picture; those with one are tinted by StateColor
// instead.
Color ButtonBody(const engine::Selectable& s) {
  switch (s.state()) {
    case engine::Selectable::State::Disabled:
      return Theme::DISABLED;
    case engine::Selectable::State::Pressed:
      return Theme::ACCENT_PRESSED;
    case engine::Selectable::State::Highlighted:
      return Color::Lerp(Theme::ACCENT, Color::white(), 0.12f);
    case engine::Selectable::State::Normal:
      break;
  }
  return Theme::ACCENT;
}

// The largest rectangle of the given width to height ratio that fits in r, centred. A 200 by 100
// box with aspect 1 becomes 100 by 100, moved 50 to the right. An aspect or side of zero or less
// returns the box unchanged.
Rect FitAspect(const Rect& r, float aspect) {
  if (aspect <= 0 || r.width <= 0 || r.height <= 0) return r;
  if (r.width / r.height > aspect) {
    float w = r.height * aspect;
    return {r.x + (r.width - w) / 2, r.y, w, r.height};
  }
  float h = r.width / aspect;
  return {r.x, r.y + (r.height - h) / 2, r.width, h};
}

// Angles are in radians with y pointing down, so they grow clockwise on screen: 0 is right, a
// quarter turn is the bottom and minus a quarter turn the top.
float OriginAngle(int origin) {
  switch (origin) {
    case 1:
      return 0.0f;  // right
    case 2:
      return PI / 2;  // bottom
    case 3:
      return PI;  // left
    default:
      return -PI / 2;  // top
  }
}

}  // namespace

namespace {

// An opaque picture of one colour over the whole canvas: nothing drawn before it shows.
bool CoversCanvas(engine::UiBehaviour* element, const Letterbox& box) {
  auto* image = dynamic_cast<engine::Image*>(element);
  // Any doubt answers no: a missed cover only costs some drawing, while a wrong yes would make
  // visible elements vanish.
  if (!image || !image->IsShown() || image->color.a < 1.0f) return false;
  engine::GameObject* o = image->gameObject();
  if (!o || !o->activeInHierarchy() || o->isDestroyPending()) return false;
  // Only the plain rectangle shape qualifies. Textures may have transparent pixels, and other
  // shapes leave parts of their box open.
  if (!image->sprite || image->sprite->texture || image->sprite->name != "rect") return false;
  if (image->type == engine::Image::Type::Filled && image->FillFraction() < 1.0f) return false;
  const engine::RectTransform* rt = o->GetComponent<engine::RectTransform>();
  if (!rt) return false;
  Rect r = box.ToWindow(rt->WorldRect());
  Rect area = box.CanvasArea();
  // Half a pixel of slack on each side absorbs rounding from the scaling to window coordinates.
  return r.x <= area.x + 0.5f && r.y <= area.y + 0.5f && r.xMax() >= area.xMax() - 0.5f &&
         r.yMax() >= area.yMax() - 0.5f;
}

}  // namespace

// Searches from the top element down for the last full cover and returns the list from there on,
// the cover included. With five elements and a cover at index 3, elements 3 and 4 remain. Without
// a cover the whole list is returned.
std::vector<engine::UiBehaviour*> UiPainter::VisibleInDrawOrder(const Letterbox& box, bool* covered) {
  std::vector<engine::UiBehaviour*> all = engine::UiBehaviour::AllInDrawOrder();
  std::size_t first = 0;
  for (std::size_t i = all.size(); i-- > 0;)
    if (CoversCanvas(all[i], box)) {
      first = i;
      break;
    }
  // An index of 0 means either no cover or a cover that is the very first element, so that case is
  // tested again.
  if (covered) *covered = first > 0 || (!all.empty() && CoversCanvas(all[0], box));
  all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
  return all;
}

void UiPainter::Paint(const Letterbox& box, double seconds) { Paint(VisibleInDrawOrder(box), box, seconds); }

// Needs a current ImGui window, whose draw list it fills. The order of the elements is the order
// of drawing, so later ones lie on top.
void UiPainter::Paint(const std::vector<engine::UiBehaviour*>& elements, const Letterbox& box,
                      double seconds) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Scroll views clip what they hold; their bar and marks go over the last thing inside them.
  std::vector<const engine::ScrollRect*> views;
  for (engine::UiBehaviour* element : elements)
    if (auto* view = dynamic_cast<const engine::ScrollRect*>(element); view && view->IsShown())
      views.push_back(view);
  // For each view, the index of the last element on its object or below it. The walk starts at the
  // element's own object, so a view with no content still gets its own index. Later indices
  // overwrite earlier ones, and nested views are each credited on the way up.
  std::vector<std::size_t> lastInside(views.size(), 0);
  if (!views.empty()) {
    for (std::size_t i = 0; i < elements.size(); ++i)
      for (const engine::GameObject* o = elements[i]->gameObject(); o; o = o->parent())
        if (auto* view = o->GetComponent<engine::ScrollRect>())
          for (std::size_t k = 0; k < views.size(); ++k)
            if (views[k] == view) lastInside[k] = i;
  }
  // An object may carry several UI components and so appear more than once in the list. It is
  // painted whole at its first appearance, and the set makes the later ones do nothing.
  std::set<const engine::GameObject*> painted;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    engine::GameObject* o = elements[i]->gameObject();
    if (o && o->activeInHierarchy() && !o->isDestroyPending() && painted.insert(o).second) {
      std::optional<Rect> clip = views.empty() ? std::nullopt : engine::ScrollRect::ClipOf(o);
      if (clip) {
        Rect c = box.ToWindow(*clip);
        // The last argument intersects this clip with the one already in force, so content cannot
        // draw outside the window's own clip either.
        ImGui::PushClipRect(Min(c), Max(c), true);
      }
      PaintObject(list, o, box, seconds);
      if (clip) ImGui::PopClipRect();
    }
    // Runs after the clip is popped, because the bar can lie beside the viewport, and outside the
    // condition above, so that a skipped last element does not lose its view's marks.
    for (std::size_t k = 0; k < views.size(); ++k)
      if (lastInside[k] == i) PaintScrollMarks(list, *views[k], box);
  }
  // Drawn after all elements so that no neighbour covers it.
  PaintFocusRing(list, painted, box);
  // Updated only at the end: the input fields painted above compare the current focus with that of
  // the previous pass to notice a change.
  lastFocused_ = engine::EventSystem::focused();
}

void UiPainter::PaintScrollMarks(ImDrawList* list, const engine::ScrollRect& view, const Letterbox& box) {
  if (!view.CanScroll()) return;
  const Rect v = box.ToWindow(view.Viewport());
  const float s = box.scale;
  // The bar: the whole content as a track, the part shown as its thumb.
  const float width = 10 * s;
  const float x = v.xMax() + view.barOffset * s;
  const float maxOffset = view.maxOffset();
  // The content is as tall as the viewport plus the largest offset. With 600 pixels visible and
  // 1800 more to scroll, the share is 600 / 2400, a quarter, and the thumb is 150 pixels tall.
  const float shown = v.height / (v.height + maxOffset * s);
  // Long content would shrink the thumb to a sliver, so it keeps at least 56 reference units.
  const float thumb = std::max(56 * s, v.height * shown);
  // The thumb travels over the track less its own height. In the example above, halfway through
  // the content puts it 225 pixels down.
  const float top = v.y + (v.height - thumb) * (maxOffset > 0 ? view.offset() / maxOffset : 0.0f);
  list->AddRectFilled({x, v.y}, {x + width, v.yMax()}, ToU32(Color(1, 1, 1, 0.28f)), width / 2);
  list->AddRectFilled({x, top}, {x + width, top + thumb}, ToU32(Theme::CARD), width / 2);
  // "More this way": a light round mark with a dark chevron.
  auto mark = [&](const Rect& at, bool down) {
    const Rect r = box.ToWindow(at);
    const ImVec2 c{r.x + r.width / 2, r.y + r.height / 2};
    const float radius = r.width / 2;
    list->AddCircleFilled({c.x, c.y + Theme::SHADOW_OFFSET * s / 2}, radius, ToU32(Theme::SHADOW), 40);
    list->AddCircleFilled(c, radius, ToU32(Theme::CARD), 40);
    // With y pointing down, a positive rise puts the middle point below the two arms, so the
    // chevron points down; a negative one turns it over.
    const float arm = radius * 0.42f, rise = radius * 0.22f * (down ? 1.0f : -1.0f);
    const ImVec2 points[3] = {{c.x - arm, c.y - rise}, {c.x, c.y + rise}, {c.x + arm, c.y - rise}};
    list->AddPolyline(points, 3, ToU32(Theme::INK), 0, std::max(2.0f, 7 * s));
  };
  if (view.MoreAbove()) mark(view.MoreAboveMark(), false);
  if (view.MoreBelow()) mark(view.MoreBelowMark(), true);
}

// Draws the ring for the selected control only when focus is meant to be visible, the control was
// painted in this pass and it is in the current focus order. A control hidden under a full cover
// is missing from the painted set and so gets no ring.
void UiPainter::PaintFocusRing(ImDrawList* list, const std::set<const engine::GameObject*>& painted,
                               const Letterbox& box) {
  if (!engine::EventSystem::focusVisible()) return;
  engine::Selectable* control = engine::EventSystem::selected();
  if (!control || !painted.contains(control->gameObject())) return;
  const std::vector<engine::Selectable*> order = engine::EventSystem::FocusOrder();
  if (std::find(order.begin(), order.end(), control) == order.end()) return;
  const engine::RectTransform* rt = control->rectTransform();
  if (!rt) return;
  // In a scroll view the ring is cut at the viewport's top and bottom, but not at its sides,
  // where rows reach the viewport's edges.
  std::optional<Rect> clip = engine::ScrollRect::ClipOf(control->gameObject());
  if (clip) {
    // How far the ring reaches beyond the control: the gap, both bands and one unit to spare. The
    // clip is widened by this at left and right only.
    const float ring = FOCUS_GAP + 2 * FOCUS_BAND + 1;
    Rect c = box.ToWindow({clip->x - ring, clip->y, clip->width + 2 * ring, clip->height});
    ImGui::PushClipRect(Min(c), Max(c), true);
  }
  // Two bands, dark inside and light outside: one of them stands out on any ground.
  const Rect r = box.ToWindow(rt->WorldRect());
  const float s = box.scale;
  auto band = [&](float from, Color colour) {
    // AddRect centres its line on the path, so the path runs through the middle of the band. A
    // band 4 units wide that starts 3 units out is stroked 5 units out. The corner radius grows
    // with the distance to keep the curves parallel.
    const float middle = (from + FOCUS_BAND / 2) * s;
    list->AddRect({r.x - middle, r.y - middle}, {r.xMax() + middle, r.yMax() + middle}, ToU32(colour),
                  (Theme::CORNER + from) * s, 0, FOCUS_BAND * s);
  };
  band(FOCUS_GAP, Theme::FOCUS_INNER);
  // Starts exactly where the inner band ends, so no background shows between the two.
  band(FOCUS_GAP + FOCUS_BAND, Theme::FOCUS_OUTER);
  if (clip) ImGui::PopClipRect();
}

// Paints one object from back to front: picture or button body, then the parts of its control,
// then its text. Children are not visited here; they come through their own entries in the element
// list.
void UiPainter::PaintObject(ImDrawList* list, engine::GameObject* o, const Letterbox& box, double seconds) {
  const engine::RectTransform* rt = o->GetComponent<engine::RectTransform>();
  if (!rt) return;
  Rect r = box.ToWindow(rt->WorldRect());
  // An empty box would only give degenerate shapes, so nothing of the object is drawn, its text
  // included.
  if (r.width <= 0 || r.height <= 0) return;
  float rounding = Theme::CORNER * box.scale;
  engine::Selectable* control = ControlOf(o);
  auto* image = o->GetComponent<engine::Image>();
  bool imageShown = image && image->IsShown();

  // Body: the object's own picture (tinted by the control's state), else the theme's.
  if (imageShown) {
    Color tint = control ? control->StateColor() : Color::white();
    PaintImage(list, *image, r, tint, box, seconds);
  } else if (auto* button = dynamic_cast<engine::Button*>(control)) {
    // The shadow makes a button look raised, so one that cannot be pressed lies flat.
    if (button->IsInteractable())
      DrawShadow(list, Min(r), Max(r), rounding, Theme::SHADOW_OFFSET * box.scale);
    FillRoundedRect(list, Min(r), Max(r), ToU32(ButtonBody(*button)), rounding);
  }

  if (auto* toggle = dynamic_cast<engine::Toggle*>(control)) {
    // On its own card the track sits inset at the card's left, its label beside it.
    float inset = imageShown ? r.height * 0.2f : 0.0f;
    // The track is up to 1.8 times as wide as it is high. On a 200 by 50 card the inset is 10,
    // which leaves a height of 30 and a width of 54; without a card the height is 50 and the width
    // 90.
    float h = r.height - 2 * inset, w = std::min(r.width - 2 * inset, h * 1.8f);
    ImVec2 a{r.x + inset, r.y + inset}, b{r.x + inset + w, r.y + inset + h};
    Color track = !toggle->IsInteractable() ? Theme::DISABLED
                  : toggle->isOn()          ? Theme::SUCCESS
                                            : Theme::TRACK;
    list->AddRectFilled(a, b, ToU32(track), h / 2);
    float knob = h * 0.4f;
    // The knob's centre stays half a track height from the end. As its radius is 0.4 of that
    // height, an even rim of a tenth remains around it.
    float cx = toggle->isOn() ? b.x - h / 2 : a.x + h / 2;
    list->AddCircleFilled({cx, a.y + h / 2}, knob, ToU32(toggle->isPressed() ? Theme::CARD : Color::white()),
                          32);
  } else if (auto* slider = dynamic_cast<engine::Slider*>(control)) {
    bool vertical = slider->direction == engine::Slider::Direction::BottomToTop ||
                    slider->direction == engine::Slider::Direction::TopToBottom;
    float t = slider->normalizedValue();
    // Reversed directions measure from the right or bottom edge, because window y grows downwards
    // and a bottom-to-top slider therefore starts at yMax.
    bool reversed = slider->direction == engine::Slider::Direction::RightToLeft ||
                    slider->direction == engine::Slider::Direction::BottomToTop;
    float thick = (vertical ? r.width : r.height) * 0.3f;
    Color fill = slider->IsInteractable() ? Theme::ACCENT : Theme::DISABLED;
    Color handle = slider->IsInteractable() ? Color::white() : Theme::CARD;
    if (!vertical) {
      // The handle's position also ends the filled part. Right to left at 0.25, in a box from x =
      // 100 to 300, puts it at 250, and the fill covers 250 to 300.
      float cy = r.y + r.height / 2, hx = reversed ? r.xMax() - t * r.width : r.x + t * r.width;
      list->AddRectFilled({r.x, cy - thick / 2}, {r.xMax(), cy + thick / 2}, ToU32(Theme::TRACK), thick / 2);
      // The corners are ordered so that f0 is always the upper left and f1 the lower right,
      // whichever end the fill starts from.
      ImVec2 f0 = reversed ? ImVec2{hx, cy - thick / 2} : ImVec2{r.x, cy - thick / 2};
      ImVec2 f1 = reversed ? ImVec2{r.xMax(), cy + thick / 2} : ImVec2{hx, cy + thick / 2};
      list->AddRectFilled(f0, f1, ToU32(fill), thick / 2);
      list->AddCircleFilled({hx, cy + 2 * box.scale}, r.height * 0.5f, ToU32(Theme::SHADOW), 32);
      list->AddCircleFilled({hx, cy}, r.height * 0.45f, ToU32(handle), 32);
      list->AddCircle({hx, cy}, r.height * 0.45f, ToU32(fill), 32, std::max(1.0f, 3 * box.scale));
    } else {
      // The same arithmetic on the other axis: bottom to top at 0.25, in a box from y = 0 to 200,
      // puts the handle at 150 and fills down to 200.
      float cx = r.x + r.width / 2, hy = reversed ? r.yMax() - t * r.height : r.y + t * r.height;
      list->AddRectFilled({cx - thick / 2, r.y}, {cx + thick / 2, r.yMax()}, ToU32(Theme::TRACK), thick / 2);
      ImVec2 f0 = reversed ? ImVec2{cx - thick / 2, hy} : ImVec2{cx - thick / 2, r.y};
      ImVec2 f1 = reversed ? ImVec2{cx + thick / 2, r.yMax()} : ImVec2{cx + thick / 2, hy};
      list->AddRectFilled(f0, f1, ToU32(fill), thick / 2);
      list->AddCircleFilled({cx, hy}, r.width * 0.45f, ToU32(handle), 32);
      list->AddCircle({cx, hy}, r.width * 0.45f, ToU32(fill), 32, std::max(1.0f, 3 * box.scale));
    }
  } else if (auto* field = dynamic_cast<engine::InputField*>(control)) {
    // A shown picture already serves as the field's card, and painting another would hide it.
    if (!imageShown) {
      Color card = field->IsInteractable() ? Color::white() : Theme::CARD;
      FillRoundedRect(list, Min(r), Max(r), ToU32(card), rounding);
    }
    Color border = field->isFocused() ? Theme::FOCUS : Theme::TRACK;
    // The border is 4 units wide when focused and 2 otherwise, but never thinner than one pixel in
    // a small window.
    list->AddRect(Min(r), Max(r), ToU32(border), rounding, 0,
                  std::max(1.0f, (field->isFocused() ? 4 : 2) * box.scale));
    PaintInputField(list, *field, r, box);
  }

  // Comes last so that the text lies over the body. The owner may be this object's control or one
  // further up, as with a label inside a button.
  if (auto* text = o->GetComponent<engine::Text>(); text && text->IsShown()) {
    const engine::Selectable* owner = OwningControl(o);
    PaintText(list, *text, r, owner && !owner->IsInteractable(), box);
  }
}

// Tries art rasterised for the box first, then a texture, then a shape drawn by code. The colour
// is the image's own multiplied by the control's tint.
void UiPainter::PaintImage(ImDrawList* list, const engine::Image& image, const Rect& r, Color tint,
                           const Letterbox& box, double seconds) {
  ImU32 color = ToU32(Multiply(image.color, tint));
  const engine::Sprite* sprite = image.sprite.get();
  // A drawn picture, rasterised for its box on screen.
  std::string_view art = !sprite ? std::string_view()
                         : sprite->texture && ArtCache::IsArtName(sprite->texture->name)
                             ? std::string_view(sprite->texture->name)
                         : ArtCache::IsArtName(sprite->name) ? std::string_view(sprite->name)
                                                             : std::string_view();
  if (!art.empty() && image.type != engine::Image::Type::Filled) {
    Rect area = image.preserveAspect ? FitAspect(r, textures_.art().Aspect(art)) : r;
    // Without a picture the code goes on below, where the sprite's texture or the shape under its
    // name is drawn instead.
    if (SDL_Texture* picture = textures_.art().Get(art, area.width, area.height)) {
      list->AddImage(static_cast<ImTextureID>(picture), Min(area), Max(area), {0, 0}, {1, 1}, color);
      return;
    }
  }
  // Only textures are fitted here. Shapes get the whole box, and those such as the circle centre
  // themselves in it.
  Rect area = image.preserveAspect && sprite && sprite->texture ? FitAspect(r, sprite->aspect()) : r;
  // A whole picture is drawn from a copy made for its box; a partly filled one from its own.
  SDL_Texture* texture = !sprite || !sprite->texture ? nullptr
                         : image.type == engine::Image::Type::Filled
                             ? textures_.Get(sprite->texture)
                             : textures_.Get(sprite->texture, area.width, area.height);
  float rounding = Theme::CORNER * box.scale;
  std::string_view shape = sprite ? std::string_view(sprite->name) : std::string_view("rect");
  // The sprite has a picture but no renderer copy could be made; a plain rectangle holds its
  // place.
  if (sprite && sprite->texture && !texture) shape = "rect";
  float fill = image.FillFraction();
  if (fill <= 0.0f) return;

  if (image.type == engine::Image::Type::Filled && fill < 1.0f) {
    using FM = engine::Image::FillMethod;
    if (image.fillMethod == FM::Horizontal || image.fillMethod == FM::Vertical) {
      Rect part = area;
      ImVec2 uv0{0, 0}, uv1{1, 1};
      // Position and texture coordinates are cut alike, so the picture is uncovered and not
      // squeezed. At a quarter fill from the right, a 200 wide box draws its last 50 pixels with u
      // from 0.75 to 1.
      if (image.fillMethod == FM::Horizontal) {
        part.width = area.width * fill;
        if (image.fillOrigin == 1)
          part.x = area.xMax() - part.width, uv0.x = 1 - fill;
        else
          uv1.x = fill;
      } else {
        // Origin 1 keeps the top of the picture; any other value keeps the bottom, where v starts
        // at 1 - fill.
        part.height = area.height * fill;
        if (image.fillOrigin == 1)
          uv1.y = fill;  // from the top
        else
          part.y = area.yMax() - part.height, uv0.y = 1 - fill;
      }
      if (texture) {
        list->AddImage(static_cast<ImTextureID>(texture), Min(part), Max(part), uv0, uv1, color);
      } else {
        // A shape has no texture coordinates to cut, so it is drawn whole under a clip that shows
        // only the filled part.
        list->PushClipRect(Min(part), Max(part), true);
        DrawShape(list, shape, Min(area), Max(area), color, rounding, seconds);
        list->PopClipRect();
      }
      return;
    }
    float range = image.fillMethod == FM::Radial90 ? PI / 2 : image.fillMethod == FM::Radial180 ? PI : 2 * PI;
    float from = OriginAngle(image.fillOrigin);
    // The sweep is the method's full range times the fill. A full-circle fill of 0.25, clockwise
    // from the bottom, runs from PI / 2 to PI, which is from the bottom to the left.
    float to = from + (image.fillClockwise ? 1.0f : -1.0f) * range * fill;
    ImVec2 c{area.x + area.width / 2, area.y + area.height / 2};
    bool round = shape == "circle" || shape == "ring";
    // A fan for a box must reach its corners, so it uses half the diagonal: 250 for a 300 by 400
    // box. The clip below trims what sticks out, while round shapes use half the shorter side.
    float radius = round ? std::min(area.width, area.height) / 2
                         : std::sqrt(area.width * area.width + area.height * area.height) / 2;
    list->PushClipRect(Min(area), Max(area), true);
    DrawFan(list, c, radius, from, to, color, texture ? static_cast<ImTextureID>(texture) : nullptr,
            Min(area), Max(area));
    list->PopClipRect();
    return;
  }
  if (texture) {
    list->AddImage(static_cast<ImTextureID>(texture), Min(area), Max(area), {0, 0}, {1, 1}, color);
  } else {
    // The rectangle shape is drawn with square corners; the theme's radius is passed on for the
    // others.
    DrawShape(list, shape, Min(area), Max(area), color, shape == "rect" ? 0.0f : rounding, seconds);
  }
}

// Breaks the text greedily into lines no wider than the given width. Width and sizes are in
// reference units, so the line breaks do not depend on the window's scale. The result has at least
// one line, which may be empty.
std::vector<std::vector<UiPainter::Piece>> UiPainter::LayoutLines(const engine::Text& text,
                                                                  float width) const {
  std::vector<std::vector<Piece>> lines(1);
  std::vector<float> lineWidth(1, 0.0f);
  for (const engine::TextRun& run : text.Runs()) {
    float size = static_cast<float>(std::max(1, run.size));
    ImFont* font = fonts_.For(size, text.fontStyle == engine::FontStyle::Bold ||
                                        text.fontStyle == engine::FontStyle::BoldAndItalic);
    std::size_t i = 0;
    while (i < run.text.size()) {
      // A line feed opens a new line even after an empty one, so blank lines are kept.
      if (run.text[i] == '\n') {
        lines.emplace_back();
        lineWidth.push_back(0);
        ++i;
        continue;
      }
      // A word with the blanks before it.
      std::size_t j = i;
      while (j < run.text.size() && run.text[j] == ' ') ++j;
      while (j < run.text.size() && run.text[j] != ' ' && run.text[j] != '\n') ++j;
      // Text such as "go  home" splits into "go" and "  home". Breaks fall only at spaces and line
      // feeds, which never occur inside a multi-byte UTF-8 character.
      std::string word = run.text.substr(i, j - i);
      float w = font->CalcTextSizeA(size, FLT_MAX, 0, word.c_str()).x;
      // The first condition keeps a word wider than the box on the line it starts; without it,
      // such a word would leave an empty line above. It is not broken and runs past the edge.
      if (lineWidth.back() > 0 && lineWidth.back() + w > width) {
        // Blanks at the break are dropped so that the new line starts flush. If there was nothing
        // but blanks, the word becomes empty and adds nothing.
        std::size_t start = word.find_first_not_of(' ');
        word = start == std::string::npos ? "" : word.substr(start);
        w = font->CalcTextSizeA(size, FLT_MAX, 0, word.c_str()).x;
        lines.emplace_back();
        lineWidth.push_back(0);
      }
      if (!word.empty()) {
        // Neighbouring words of one size join into a single piece, which means fewer draw calls.
        // The sizes come from whole numbers, so comparing floats for equality is exact.
        if (!lines.back().empty() && lines.back().back().size == size)
          lines.back().back().text += word;
        else
          lines.back().push_back({word, size});
        lineWidth.back() += w;
      }
      // At least one character was taken, since a line feed at i was handled above, so the loop
      // always advances.
      i = j;
    }
  }
  return lines;
}

void UiPainter::PaintText(ImDrawList* list, const engine::Text& text, const Rect& r, bool pale,
                          const Letterbox& box) {
  if (text.text.empty()) return;
  bool bold = text.fontStyle == engine::FontStyle::Bold || text.fontStyle == engine::FontStyle::BoldAndItalic;
  // The box is in pixels, and the layout wants reference units.
  auto lines = LayoutLines(text, r.width / box.scale);
  float total = 0;
  std::vector<float> heights;
  for (const auto& line : lines) {
    // Starting from the text's own size gives empty lines a height, and small runs do not pull
    // lines together.
    float h = static_cast<float>(text.fontSize);
    for (const Piece& p : line) h = std::max(h, p.size);
    // The line height is 1.15 times the font size: size 40 at scale 0.5 takes 23 pixels.
    heights.push_back(h * 1.15f * box.scale);
    total += heights.back();
  }
  int anchor = static_cast<int>(text.alignment);
  // The anchor numbers a 3 by 3 grid row by row from the top left. Anchor 5 gives row 1 and column
  // 2, so 0.5 down and 1 across: middle right.
  float vAlign = static_cast<float>(anchor / 3) / 2.0f, hAlign = static_cast<float>(anchor % 3) / 2.0f;
  float y = r.y + (r.height - total) * vAlign;
  Color c = text.color;
  if (pale) c = Color::Lerp(c, Theme::DISABLED_TEXT, 0.6f);
  ImU32 color = ToU32(c);
  // Text taller than its box may spill out above and below, but at the sides it is cut two pixels
  // beyond the edge.
  list->PushClipRect({r.x - 2, r.y - total}, {r.xMax() + 2, r.yMax() + total}, true);
  for (std::size_t li = 0; li < lines.size(); ++li) {
    float w = 0;
    // The width is measured again at pixel size, the size used for drawing, so that centred and
    // right-aligned lines sit exactly.
    for (const Piece& p : lines[li])
      w += fonts_.For(p.size, bold)->CalcTextSizeA(p.size * box.scale, FLT_MAX, 0, p.text.c_str()).x;
    float x = r.x + (r.width - w) * hAlign;
    // Runs of different sizes stand on one baseline: the one the largest run has when its
    // line box ends at the bottom of the line.
    auto ascent = [&](const Piece& p) {
      ImFont* font = fonts_.For(p.size, bold);
      // The font stores its ascent for the size it was built at, so it is scaled to the drawn
      // size.
      return font->Ascent * p.size * box.scale / font->FontSize;
    };
    const Piece* largest = nullptr;
    for (const Piece& p : lines[li])
      if (!largest || p.size > largest->size) largest = &p;
    // When the largest run is smaller than the text's own size, it sits at the bottom of the
    // taller line: size 20 in a size 40 text at scale 1 starts 46 - 23 = 23 pixels down. An empty
    // line has no pieces, so its 0 is not used.
    const float baseline = largest ? heights[li] - largest->size * box.scale * 1.15f + ascent(*largest) : 0;
    for (const Piece& p : lines[li]) {
      ImFont* font = fonts_.For(p.size, bold);
      float px = p.size * box.scale;
      // AddText takes the top of the glyphs, so each piece is raised from the baseline by its own
      // ascent.
      list->AddText(font, px, {x, y + baseline - ascent(p)}, color, p.text.c_str());
      x += font->CalcTextSizeA(px, FLT_MAX, 0, p.text.c_str()).x;
    }
    y += heights[li];
  }
  list->PopClipRect();
}

namespace {

// Called by ImGui for each character about to be inserted; returning 1 drops it. The limit counts
// characters, not bytes, and zero or less means there is none.
int CharFilter(ImGuiInputTextCallbackData* data) {
  auto* field = static_cast<engine::InputField*>(data->UserData);
  const std::string& current = field->text();
  if (field->characterLimit > 0 && engine::utf8::Length(current) >= field->characterLimit) return 1;
  return field->Accepts(static_cast<char32_t>(data->EventChar), current) ? 0 : 1;
}

}  // namespace

// Shows the field's text and, when it can be edited, runs the ImGui widget over the card that
// PaintObject has drawn. Needs the ImGui window in which Paint runs, as the widget belongs to it.
void UiPainter::PaintInputField(ImDrawList* list, engine::InputField& field, const Rect& r,
                                const Letterbox& box) {
  float px = static_cast<float>(field.fontSize) * box.scale;
  float padX = 20 * box.scale;
  ImFont* font = fonts_.For(static_cast<float>(field.fontSize));
  // Such a field is drawn as plain text with no widget behind it, so it cannot take keystrokes.
  if (!field.IsInteractable() || field.readOnly) {
    std::string shown = field.text().empty() ? field.placeholder : field.DisplayText();
    Color c = field.text().empty() ? Theme::PLACEHOLDER_TEXT
                                   : Color::Lerp(field.textColor, Theme::DISABLED_TEXT, 0.6f);
    list->AddText(font, px, {r.x + padX, r.y + (r.height - px) / 2}, ToU32(c), shown.c_str());
    return;
  }
  // Drawn by hand under the transparent widget, and gone as soon as the field has the focus, even
  // while it is empty.
  if (field.text().empty() && !field.isFocused() && !field.placeholder.empty())
    list->AddText(font, px, {r.x + padX, r.y + (r.height - px) / 2}, ToU32(Theme::PLACEHOLDER_TEXT),
                  field.placeholder.c_str());

  char buffer[1024];
  // One byte is left for the closing zero. If the limit of 1023 falls inside a character, the loop
  // below steps back to its first byte, so the whole character is left out.
  std::size_t n = std::min(field.text().size(), sizeof buffer - 1);
  // Never cut a character in two.
  while (n > 0 && n < field.text().size() && (static_cast<unsigned char>(field.text()[n]) & 0xC0) == 0x80)
    --n;
  std::memcpy(buffer, field.text().data(), n);
  buffer[n] = '\0';

  // The field's address makes the widget's id unique although the label is the same for all
  // fields. It must be the same address each frame, or ImGui would lose the cursor and the active
  // state.
  ImGui::PushID(&field);
  ImGui::PushFont(font);
  // The widget draws at the window's font size, so the scale bridges the built size and the wanted
  // one: 30 pixels from a font built at 40 is 0.75. It is set back to 1 below, as it affects
  // whatever follows in the window.
  ImGui::SetWindowFontScale(px / font->FontSize);
  // ImGui makes the frame as high as the font plus twice this padding. A box of 80 pixels with 30
  // pixel text gets 25 above and below, which fills the box and centres the text.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {padX, std::max(0.0f, (r.height - px) / 2)});
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, Theme::CORNER * box.scale);
  // The widget's own frame is transparent in its three states, so the card, border and placeholder
  // beneath stay visible.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, ToU32(field.textColor));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg,
                        ToU32(Color(Theme::ACCENT.r, Theme::ACCENT.g, Theme::ACCENT.b, 0.35f)));
  ImGui::SetCursorScreenPos({r.x, r.y});
  ImGui::SetNextItemWidth(r.width);
  // The model asked for the focus (a click, Tab, or a test): hand it to the text widget.
  ImGuiID id = ImGui::GetID("##text");
  // Read before the widget runs, so it tells whether the widget was active up to now. The id
  // matches only while the field's address is pushed.
  bool widgetActive = ImGui::GetActiveID() == id;
  // Asked only once, when the model's focus arrives, so that Tab in the widget is not undone.
  if (field.isFocused() && !widgetActive && lastFocused_ != &field) ImGui::SetKeyboardFocusHere();
  // The model took the focus away (the field was left by other means): so does the widget.
  if (!field.isFocused() && widgetActive && lastFocused_ == &field) ImGui::ClearActiveID();
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackCharFilter;
  if (field.IsMasked()) flags |= ImGuiInputTextFlags_Password;
  bool changed = ImGui::InputText("##text", buffer, sizeof buffer, flags, CharFilter, &field);
  // These two queries refer to the last submitted item, so they must directly follow the text
  // widget.
  bool active = ImGui::IsItemActive();
  bool deactivated = ImGui::IsItemDeactivated();
  // The counts match the five colours and two style variables pushed above; ImGui's stacks have to
  // balance.
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
  ImGui::PopID();

  // The text goes into the model before the focus is settled below, so the last edit is already
  // there when the field is told that editing has ended.
  if (changed) field.text(buffer);
  // The widget took the focus by itself (Tab from the previous field).
  if (active && !field.isFocused() && lastFocused_ != &field) field.ActivateInputField();
  // The widget ended editing by itself while the model still held the focus. If the model gave it
  // up first, it is no longer focused and is not deactivated a second time.
  if (deactivated && field.isFocused()) field.DeactivateInputField();
}

}  // namespace render
