#include "stub_gstreamer/fake_gstreamer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>

namespace vextra::test {
namespace {

FakeGstreamer* the = nullptr;

// What stands behind every pointer that is handed out: unref with the wrong call, or once too often, is
// found.
struct Object {
    std::string kind;
    bool mini = false;
};

template <typename T>
T* handOut(const std::string& kind, bool mini = false) {
    ++the->handedOut;
    return reinterpret_cast<T*>(new Object{kind, mini});
}

void takeBack(void* pointer, bool mini) {
    auto* const object = static_cast<Object*>(pointer);
    if (object->mini != mini)
        std::abort();
    --the->handedOut;
    delete object;
}

// Borrowed objects have no references of their own.
template <typename T>
T* borrowed() {
    static Object object{"borrowed", false};
    return reinterpret_cast<T*>(&object);
}

}  // namespace

struct FakeCalls {
    static std::int32_t initCheck(std::int32_t*, char***, GError** error) {
        the->note("init");
        if (!the->initialises)
            *error = &the->error_;
        return the->initialises;
    }
    static void version(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* micro,
                        std::uint32_t* nano) {
        *major = the->major;
        *minor = the->minor;
        *micro = *nano = 0;
    }
    static void debugActive(std::int32_t active) { the->note("debug active " + std::to_string(active)); }
    static void debugThreshold(std::int32_t level) { the->note("debug level " + std::to_string(level)); }
    static GstElementFactory* factoryFind(const char* name) {
        the->note(std::string("find ") + name);
        return the->missingElements.contains(name) ? nullptr : handOut<GstElementFactory>("factory");
    }
    static void objectUnref(void* object) { takeBack(object, false); }
    static void miniObjectUnref(void* object) { takeBack(object, true); }

    static GstElement* parseLaunch(const char* text, GError** error) {
        the->pipelineText = text;
        if (the->parse != FakeGstreamer::Parse::kWhole)
            *error = &the->error_;
        return the->parse == FakeGstreamer::Parse::kNothing ? nullptr : handOut<GstElement>("pipeline");
    }
    static GstElement* binGetByName(GstElement*, const char* name) {
        return the->missingNames.contains(name) ? nullptr : handOut<GstElement>(name);
    }
    static std::int32_t setState(GstElement* element, std::int32_t state) {
        the->note("state " + std::to_string(state));
        the->state = state;
        if (state != kGstStatePlaying)
            return 1;
        if (the->sourceSetup_ != nullptr)
            the->sourceSetup_(element, borrowed<GstElement>(), the->sourceSetupData_);
        return the->stateChange;
    }
    static GstBus* getBus(GstElement*) { return the->hasBus ? handOut<GstBus>("bus") : nullptr; }
    static GstMessage* popFiltered(GstBus*, std::int32_t types) {
        the->note("pop " + std::to_string(types));
        return the->busHasError ? handOut<GstMessage>("message", true) : nullptr;
    }
    static GstRegistry* registryGet() { return borrowed<GstRegistry>(); }
    static std::int32_t scanPath(GstRegistry*, const char* folder) {
        the->note(std::string("scan ") + folder);
        return kGstFalse;
    }
    static GstElementFactory* getFactory(GstElement*) {
        return the->sourceFactory.empty() ? nullptr : borrowed<GstElementFactory>();
    }
    static char* getName(void*) {
        ++the->handedOut;
        auto* const name = static_cast<char*>(std::malloc(the->sourceFactory.size() + 1));
        std::memcpy(name, the->sourceFactory.c_str(), the->sourceFactory.size() + 1);
        return name;
    }

    static GstCaps* capsFromString(const char* text) {
        the->note(std::string("caps ") + text);
        return the->makesCaps ? handOut<GstCaps>("caps", true) : nullptr;
    }
    static GstStructure* capsStructure(const GstCaps*, std::uint32_t) { return borrowed<GstStructure>(); }
    static const char* structureString(const GstStructure*, const char* key) {
        const auto& value = std::string(key) == "format" ? the->current_.format : the->current_.interlaceMode;
        return value ? value->c_str() : nullptr;
    }
    static std::int32_t structureInt(const GstStructure*, const char* key, std::int32_t* out) {
        const auto& value = std::string(key) == "width" ? the->current_.width : the->current_.height;
        if (value)
            *out = *value;
        return value.has_value();
    }
    static std::int32_t structureFraction(const GstStructure*, const char*, std::int32_t* numerator,
                                          std::int32_t* denominator) {
        if (the->current_.framerate)
            std::tie(*numerator, *denominator) = *the->current_.framerate;
        return the->current_.framerate.has_value();
    }

    static GstSample* tryPull(GstElement*, std::uint64_t timeoutNs) {
        the->note("pull " + std::to_string(timeoutNs));
        if (!the->sample)
            return nullptr;
        the->current_ = std::move(*the->sample);
        the->sample.reset();
        return handOut<GstSample>("sample", true);
    }
    static std::int32_t isEos(GstElement*) { return the->streamEnded; }
    static GstCaps* sampleCaps(GstSample*) { return the->current_.hasCaps ? borrowed<GstCaps>() : nullptr; }
    static GstBuffer* sampleBuffer(GstSample*) {
        return the->current_.hasBuffer ? borrowed<GstBuffer>() : nullptr;
    }
    static std::int32_t map(GstMapInfo* info) {
        if (!the->current_.maps)
            return kGstFalse;
        ++the->mapped;
        info->data = the->current_.memory.data();
        info->size = the->current_.mappedBytes;
        return 1;
    }
    static std::int32_t bufferMap(GstBuffer*, GstMapInfo* info, std::int32_t flags) {
        the->note("map buffer " + std::to_string(flags));
        return map(info);
    }
    static void bufferUnmap(GstBuffer*, GstMapInfo*) { --the->mapped; }
    static GstVideoMeta* videoMeta(GstBuffer*) {
        return the->current_.hasMeta ? &the->current_.meta : nullptr;
    }
    static std::int32_t metaMap(GstVideoMeta*, std::uint32_t plane, GstMapInfo* info, void** data,
                                std::int32_t* stride, std::int32_t flags) {
        the->note("map plane " + std::to_string(plane) + " " + std::to_string(flags));
        *data = the->current_.memory.data() + the->current_.topRow;
        *stride = the->current_.stride;
        return map(info);
    }
    static std::int32_t metaUnmap(GstVideoMeta*, std::uint32_t, GstMapInfo*) {
        --the->mapped;
        return 1;
    }
    static std::int32_t formatFromString(const char* name) {
        return std::string(name) == "BGRA" ? FakeGstreamer::kBgraNumber : 0;
    }

    // Each property with the width that the real one has.
    static void setProperties(void*, const char* name, va_list rest) {
        for (; name != nullptr; name = va_arg(rest, const char*)) {
            const std::string key = name;
            std::string value;
            if (key == "caps")
                value = va_arg(rest, void*) != nullptr ? "caps" : "null";
            else if (key == "uri")
                value = va_arg(rest, const char*);
            else if (key == "tcp-timeout" || key == "timeout")
                value = std::to_string(va_arg(rest, std::uint64_t));
            else
                value = std::to_string(va_arg(rest, std::uint32_t));
            the->note("set " + key + "=" + value);
        }
    }
    static void objectSet(void* object, const char* firstName, ...) {
        va_list rest;
        va_start(rest, firstName);
        setProperties(object, firstName, rest);
        va_end(rest);
    }
    static std::uint32_t connect(void*, const char* signal, GstSourceSetup handler, void* userData, void*,
                                 std::int32_t) {
        the->note(std::string("connect ") + signal);
        the->sourceSetup_ = handler;
        the->sourceSetupData_ = userData;
        return the->connects;
    }
    static void errorFree(GError*) { the->note("error freed"); }
    static void free(void* memory) {
        if (memory != nullptr)
            --the->handedOut;
        std::free(memory);
    }
};

FakeGstreamer::FakeGstreamer() {
    the = this;
    // The runtime's own messages hold the address.
    static char message[] = "Could not open rtsp://user:secret@10.0.0.1/live";
    error_.message = message;
    using F = FakeCalls;
    world_.setProperties = &F::setProperties;
    world_.api = {&F::initCheck,
                  &F::version,
                  &F::debugActive,
                  &F::debugThreshold,
                  &F::factoryFind,
                  &F::objectUnref,
                  &F::miniObjectUnref,
                  &F::parseLaunch,
                  &F::binGetByName,
                  &F::setState,
                  &F::getBus,
                  &F::popFiltered,
                  &F::registryGet,
                  &F::scanPath,
                  &F::getFactory,
                  &F::getName,
                  &F::capsFromString,
                  &F::capsStructure,
                  &F::structureString,
                  &F::structureInt,
                  &F::structureFraction,
                  &F::sampleCaps,
                  &F::sampleBuffer,
                  &F::bufferMap,
                  &F::bufferUnmap,
                  &F::tryPull,
                  &F::isEos,
                  &F::videoMeta,
                  &F::metaMap,
                  &F::metaUnmap,
                  &F::formatFromString,
                  &F::objectSet,
                  &F::connect,
                  &F::errorFree,
                  &F::free};
}

FakeGstreamer::~FakeGstreamer() {
    the = nullptr;
}

FakeGstreamer::Sample FakeGstreamer::sampleWithStride(std::int32_t stride) {
    Sample sample;
    const std::size_t rowBytes = static_cast<std::size_t>(std::abs(stride));
    const std::size_t rows = kFrameHeightPx;
    const std::size_t filledBytes = std::min<std::size_t>(rowBytes, kFrameStrideBytes);
    sample.memory.assign(rowBytes * rows, std::byte{0xEE});
    sample.mappedBytes = sample.memory.size();
    sample.stride = stride;
    sample.topRow = stride < 0 ? rowBytes * (rows - 1) : 0;
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t stored = stride < 0 ? rows - 1 - y : y;
        std::fill_n(sample.memory.begin() + static_cast<std::ptrdiff_t>(stored * rowBytes), filledBytes,
                    static_cast<std::byte>(y % 251));
    }
    sample.meta.width = kFrameWidthPx;
    sample.meta.height = kFrameHeightPx;
    sample.meta.planes = 1;
    sample.meta.format = kBgraNumber;
    return sample;
}

bool FakeGstreamer::wasCalled(const std::string& call) const {
    return std::ranges::find(calls, call) != calls.end();
}

std::vector<std::string> FakeGstreamer::callsThatBegin(const std::string& beginning) const {
    std::vector<std::string> found;
    std::ranges::copy_if(calls, std::back_inserter(found),
                         [&](const std::string& call) { return call.starts_with(beginning); });
    return found;
}

}  // namespace vextra::test
