#include "SharedFramePool.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/GstOwned.h"

#include <gst/allocators/gstfdmemory.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A GstFdAllocator that makes its own memfd for every memory it allocates.
struct MemfdAllocator {
    GstFdAllocator parent;
};
struct MemfdAllocatorClass {
    GstFdAllocatorClass parent_class;
};

GType memfd_allocator_get_type();
G_DEFINE_TYPE(MemfdAllocator, memfd_allocator, GST_TYPE_FD_ALLOCATOR)

GstMemory* MemfdAlloc(GstAllocator* allocator, gsize size, GstAllocationParams* params)
{
    const gsize prefix = params ? params->prefix : 0;
    const gsize padding = params ? params->padding : 0;
    const gsize total = prefix + size + padding;
    const int fd = memfd_create("vistrel-preview-frame", MFD_CLOEXEC);
    if (fd < 0) {
        qCWarning(lcSession) << "no shareable memory for a preview frame:" << strerror(errno);
        return nullptr;
    }
    if (ftruncate(fd, off_t(total)) != 0) {
        qCWarning(lcSession) << "no shareable memory of" << total << "bytes for a preview frame:" << strerror(errno);
        close(fd);
        return nullptr;
    }
    // The memory owns the fd from here on and closes it when freed.
    GstMemory* memory = gst_fd_allocator_alloc(allocator, fd, total, GST_FD_MEMORY_FLAG_KEEP_MAPPED);
    if (!memory)
        return nullptr;
    // Mapped once for reading and writing, and kept so: the converter writes and the window
    // reads every frame, and a mapping made for one of them only would have its protection
    // changed (mprotect over the whole frame) at every turn.
    GstMapInfo map;
    if (gst_memory_map(memory, &map, GST_MAP_READWRITE))
        gst_memory_unmap(memory, &map);
    gst_memory_resize(memory, gssize(prefix), size);
    return memory;
}

void memfd_allocator_class_init(MemfdAllocatorClass* klass)
{
    GST_ALLOCATOR_CLASS(klass)->alloc = &MemfdAlloc;
}

void memfd_allocator_init(MemfdAllocator* self)
{
    GST_OBJECT_FLAG_UNSET(self, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

GstAllocator* SharedFrameAllocator()
{
    static GstAllocator* const allocator = [] {
        auto* made = GST_ALLOCATOR(g_object_new(memfd_allocator_get_type(), nullptr));
        gst_object_ref_sink(made);
        GST_OBJECT_FLAG_SET(made, GST_OBJECT_FLAG_MAY_BE_LEAKED);
        return made;
    }();
    return allocator;
}

GstPadProbeReturn AnswerAllocation(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    GstVideoInfo videoInfo;
    if (!caps || !gst_video_info_from_caps(&videoInfo, caps))
        return GST_PAD_PROBE_OK;
    if (needPool) {
        // No upper limit: the window may hold a few frames while the X server reads them.
        const OwnedBufferPool pool(gst_buffer_pool_new());
        GstStructure* config = gst_buffer_pool_get_config(pool.get());
        gst_buffer_pool_config_set_params(config, caps, guint(videoInfo.size), 2, 0);
        gst_buffer_pool_config_set_allocator(config, SharedFrameAllocator(), nullptr);
        if (gst_buffer_pool_set_config(pool.get(), config))  // takes the config
            gst_query_add_allocation_pool(query, pool.get(), guint(videoInfo.size), 2, 0);
    }
    gst_query_add_allocation_param(query, SharedFrameAllocator(), nullptr);
    return GST_PAD_PROBE_HANDLED;
}

}  // namespace

void OfferSharedFramePool(GstElement* sink)
{
    const OwnedPad pad(gst_element_get_static_pad(sink, "sink"));
    if (!pad)
        return;
    gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &AnswerAllocation, nullptr, nullptr);
}

FrameMemory SharedMemoryOf(GstBuffer* buffer, const GstVideoFrame& frame)
{
    if (gst_buffer_n_memory(buffer) != 1)
        return {};
    GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
    if (!memory || memory->allocator != SharedFrameAllocator() || !gst_is_fd_memory(memory))
        return {};
    FrameMemory shared;
    shared.fd = gst_fd_memory_get_fd(memory);
    shared.offset = qint64(memory->offset) + qint64(GST_VIDEO_INFO_PLANE_OFFSET(&frame.info, 0));
    shared.size = qint64(memory->maxsize);
    return shared;
}
