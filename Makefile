# Set-up, build, run and test in one place. Every target first makes sure the
# Debian packages the build needs are installed.

PACKAGES := cmake g++ make pkg-config git libsdl2-dev libadplug-dev libpng-dev \
            zlib1g-dev libxxhash-dev libgtest-dev libgmock-dev libbenchmark-dev console-data \
            xvfb xauth x11-apps imagemagick tmux libncurses-dev ncurses-term xterm xfonts-base xdotool \
            groff-base libvterm-dev
# libcpuid exists for x86 only; elsewhere the program asks the system.
ifneq ($(filter amd64 i386,$(shell dpkg --print-architecture 2>/dev/null)),)
PACKAGES += libcpuid-dev
endif
PRESET ?= default
# The clang presets need the compiler (and libFuzzer's runtime); nobody
# else has to install them.
ifeq ($(PRESET),clang)
PACKAGES += clang
endif
ifeq ($(PRESET),fuzz)
PACKAGES += clang libclang-rt-dev
endif
FUZZ_SECONDS ?= 60
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test test-sanitize test-clang bench figures screenshots fuzz fuzz-run clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing Debian packages. Install them with:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

configure: deps
	cmake --preset $(PRESET) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/vorlisk2 $(ARGS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

test-sanitize:
	$(MAKE) test PRESET=sanitize

test-clang:
	$(MAKE) test PRESET=clang

# Each fuzz target for FUZZ_SECONDS from the committed corpus (fuzz/README.md).
fuzz:
	$(MAKE) fuzz-run PRESET=fuzz

fuzz-run: configure
	cmake --build $(BUILD_DIR) --target program_fuzzer key_decoder_fuzzer -j $(JOBS)
	bash fuzz/run.sh $(BUILD_DIR) $(FUZZ_SECONDS)

# One table of every figure beside its target; the tune's CPU is measured
# through a null-sink PulseAudio server.
bench: PACKAGES += pulseaudio pulseaudio-utils
bench: build
	bash bench/table.sh $(BUILD_DIR)

# Each figure of the real hosts beside its peer from the same run, as a
# ratio; the peers are installed for this alone.
figures: PACKAGES += pulseaudio pulseaudio-utils adplay dosbox
figures: build
	bash bench/figures.sh $(BUILD_DIR)

# The README's screenshots, remade by the program itself.
screenshots: build
	bash docs/screenshots.sh $(BUILD_DIR)

clean:
	rm -rf build
