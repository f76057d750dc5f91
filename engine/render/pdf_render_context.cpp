/*
 * Draws an ordered list of object layers on a device, in one go through pdf_render_context or in
 * steps through pdf_progressive_renderer. The context does not own the holders, so each must
 * outlive its layer. Either way a layer gets its own render status, and the device state is saved
 * before its objects are drawn and restored after the status is gone. The progressive renderer
 * also runs the holder's content parser and keeps its place between calls in layer_index, position
 * and last_position, so the layers must not change during a job.
 */
#include "engine/render/pdf_render_context.h"

#include "engine/base/vl_memory.h"
#include "engine/base/vl_pause.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_interpreter.h"
#include "engine/render/pdf_content_parser.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/render/pdf_renderer.h"

pdf_render_context::pdf_render_context(pdf_page* page) {
  if (!page) return;
  document = page->document;
  page_resources = page->page_resources;
  render_cache = page->render_cache;
}

pdf_render_context::~pdf_render_context() { vl_free(layers); }

// Growing can move the array, so a reference from get_layer must not be held across this call.
bool pdf_render_context::append_layer(pdf_page_objects* objects, const vl_matrix* matrix) {
  if (layer_count == layer_capacity) {
    const int32_t capacity = layer_capacity ? layer_capacity * 2 : 4;
    // The layers are moved as raw bytes. On failure the old block and both counts stay valid.
    auto* grown = static_cast<pdf_render_layer*>(vl_realloc(layers, sizeof(pdf_render_layer) * capacity));
    if (!grown) return false;
    layers = grown;
    layer_capacity = capacity;
  }
  pdf_render_layer& layer = layers[layer_count++];
  layer.objects = objects;
  layer.matrix = matrix ? *matrix : vl_matrix();
  return true;
}

void pdf_render_context::render(vl_render_device* device, const pdf_pageobject* stop_object,
                                const pdf_render_options* options, const vl_matrix* matrix) {
  if (!device) return;
  for (int32_t i = 0; i < layer_count; ++i) {
    const pdf_render_layer& layer = layers[i];
    device->save_state();
    bool stopped = false;
    {
      // The status lives in an inner block so that it is destroyed before the device state is
      // restored.
      pdf_render_status status;
      const int32_t group = layer.objects ? static_cast<int32_t>(layer.objects->transparency) : 0;
      if (status.init(0, this, device, matrix, stop_object, nullptr, nullptr, options, group, false, false,
                      nullptr, 0)) {
        // The layer's matrix applies first: with a layer scale of 2 and a shift of 10 from the
        // caller, x = 5 becomes 10, then 20.
        vl_matrix m = layer.matrix;
        if (matrix) m.concat(*matrix);
        status.render_object_list(layer.objects, m);
        stopped = status.stopped;
      }
    }
    // Also runs when init failed or the stop object was met, which keeps saves and restores
    // paired.
    device->restore_state(false);
    if (stopped) return;
  }
}

bool pdf_render_context::render_to_bitmap(vl_dib* bitmap, const pdf_pageobject* stop_object,
                                          const pdf_render_options* options, const vl_matrix* matrix) {
  vl_render_device device;
  if (!device.attach(bitmap, 0, 0, nullptr, false)) return false;
  // A background replaces the white fill, so pixels it leaves alone keep the bitmap's earlier
  // content.
  if (background)
    background->draw(&device, matrix);
  else
    device.fill_rect(vl_rect(0, 0, device.width, device.height), 0xFFFFFFFFu);
  render(&device, stop_object, options, matrix);
  return true;
}

void pdf_render_context::append_layer_and_render(vl_render_device* device, pdf_page_objects* objects,
                                                 const vl_matrix* matrix, const pdf_render_options* options) {
  // The layer stays in the list, so a second call on the same context draws this one again.
  if (!append_layer(objects, matrix)) return;
  render(device, nullptr, options, nullptr);
}

void pdf_render_context::draw_content(vl_render_device* device, const char* text, int32_t length,
                                      const vl_matrix* matrix) {
  if (!text || length == 0) return;
  uint32_t size = 0;
  if (length < 0) {
    while (text[size]) ++size;
  } else {
    size = static_cast<uint32_t>(length);
  }
  if (size == 0) return;
  pdf_page_objects holder;
  holder.document = document;
  holder.page_resources = holder.resources = page_resources;
  {
    pdf_content_interpreter interpreter;
    if (!interpreter.start(document, page_resources, &holder, page_resources, 0, vl_float_rect())) return;
    interpreter.parse(reinterpret_cast<const uint8_t*>(text), size, 0);
  }
  if (!append_layer(&holder, matrix)) {
    holder.release_objects();
    return;
  }
  // Draws the whole list, so layers already in the context are drawn again beneath the snippet.
  render(device, nullptr, nullptr, nullptr);
  // The holder dies with this call: its layer must not outlive it.
  remove_last_layer();
  holder.release_objects();
}

pdf_progressive_renderer::~pdf_progressive_renderer() {
  if (status) stop();
}

void pdf_progressive_renderer::start(pdf_render_context* render_context, vl_render_device* target,
                                     const pdf_render_options* render_options, bool drop) {
  // An unfinished job must end before the members change, or the restore would go to the new
  // device.
  if (status) stop();
  context = render_context;
  device = target;
  options = render_options;
  drop_objects = drop;
  layer_index = 0;
  object_count = 0;
  position = nullptr;
  last_position = nullptr;
  state = context && device ? state_to_be_continued : state_failed;
}

void pdf_progressive_renderer::end_layer() {
  // Called with a live status only, since the restore answers the save made when that status was
  // created.
  vl_delete(status);
  status = nullptr;
  device->restore_state(false);
  position = nullptr;
  last_position = nullptr;
  ++layer_index;
}

// position is the next object to draw and last_position the tail of the current batch; both are
// null when a layer has not been begun.
void pdf_progressive_renderer::continue_render(vli_pause* pause) {
  if (state != state_to_be_continued) return;
  if (!context || !device) {
    state = state_failed;
    return;
  }
  while (layer_index < context->get_layer_count()) {
    const pdf_render_layer& layer = context->get_layer(layer_index);
    pdf_page_objects* holder = layer.objects;
    if (!holder) {
      ++layer_index;
      continue;
    }
    // True when all objects parsed so far are drawn, and also for a new layer whose list is still
    // empty. Parse state 2 means the content is complete.
    if (!position && holder->objects.tail == last_position && holder->parse_state != 2) {
      if (holder->content_parser) {
        holder->content_parser->continue_parse(pause);
        if (holder->content_parser->status == 2) {
          holder->parse_state = 2;
          vl_delete(holder->content_parser);
          holder->content_parser = nullptr;
        }
      }
      // What was parsed is drawn by the next call. A holder that is not
      // parsed and has no parser will never get more: draw what it has.
      if (holder->parse_state != 2 && holder->content_parser) return;
    }
    // Tested again because the parse step may have added objects.
    if (!position && holder->objects.tail == last_position) {
      // Nothing new: the layer is complete.
      if (status) {
        end_layer();
      } else {
        // No status was made for this layer, so there is no saved state to restore.
        position = last_position = nullptr;
        ++layer_index;
      }
      continue;
    }
    if (!position) {
      // If 40 objects were drawn and 25 more are parsed, drawing resumes at the 41st and
      // last_position moves to the 65th.
      position = last_position ? last_position->next : holder->objects.head;
      last_position = holder->objects.tail;
    }
    if (!status) {
      position = holder->objects.head;
      object_count = 0;
      status = vl_new<pdf_render_status>();
      if (!status ||
          !status->init(0, context, device, nullptr, nullptr, nullptr, nullptr, options,
                        static_cast<int32_t>(holder->transparency), drop_objects, false, nullptr, 0)) {
        vl_delete(status);
        status = nullptr;
        state = state_failed;
        return;
      }
      // Saved after init has succeeded, so a non-null status stands for one saved state; stop()
      // relies on this.
      device->save_state();
      // The clip is taken back to user space so that objects can be tested without mapping each
      // one to the device.
      clip_rect = pdf_device_clip_in_user_space(device, layer.matrix);
    }
    int32_t budget = objects_per_step;
    while (position) {
      auto* object = static_cast<pdf_pageobject*>(position->data);
      if (object && pdf_object_meets_clip(object, clip_rect)) {
        // True means the object is unfinished. position stays on it, so the next call continues
        // the same object.
        if (status->continue_single_object(object, layer.matrix, pause)) return;
      }
      // Forms and shadings may take long: ask the pause right after them.
      if (object && (object->kind == pdf_pageobject_kind_form || object->kind == pdf_pageobject_kind_shading))
        budget = 0;
      else
        --budget;
      ++object_count;
      if (drop_objects && object) {
        pdf_pageobject_destroy(object);
        // The node itself must stay, because last_position may point to it and its next link leads
        // to objects parsed later.
        position->data = nullptr;
      }
      // Moves on before the pause is asked, so an object is not drawn twice after a break.
      position = position->next;
      if (budget <= 0) {
        if (pause && pause->need_to_pause_now()) return;
        budget = objects_per_step;
      }
    }
    // The layer's objects so far are drawn. More may still be parsed.
    if (holder->parse_state != 2 && holder->content_parser) return;
    end_layer();
  }
  state = state_done;
}

// Progress is not cleared here; start() does that for the next job.
void pdf_progressive_renderer::stop() {
  if (status) {
    vl_delete(status);
    status = nullptr;
    if (device) device->restore_state(false);
  }
  state = state_ready;
}
