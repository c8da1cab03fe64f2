# Ninja job pools sized by memory as well as cores (BUILDING.md, "Jobs and memory"). Under the sanitizers a few
# translation units peak at three to five times the memory of the others while they compile; with ninja's default
# of cores + 2 jobs, two or three of them side by side exhaust a machine that has cores to spare, and the kernel
# kills a compiler. So every compile runs in one of two pools, `compile` and `heavy` (the targets listed in
# VARLO_HEAVY_TARGETS below), and every link in `link`, each sized at configure time from the memory available then
# (the least of the machine's and of the memory cgroup's the configure step runs in), so that the pools' jobs at
# their measured peaks fit together. Ninja's own -j still caps the total. A cache variable fixes a pool's size:
# -DVARLO_COMPILE_JOBS=, -DVARLO_HEAVY_JOBS=, -DVARLO_LINK_JOBS= (empty: sized from memory).
include_guard(GLOBAL)

set(VARLO_COMPILE_JOBS "" CACHE STRING "Jobs of the compile pool (empty: sized from the available memory)")
set(VARLO_HEAVY_JOBS "" CACHE STRING "Jobs of the heavy compile pool (empty: sized from the available memory)")
set(VARLO_LINK_JOBS "" CACHE STRING "Jobs of the link pool (empty: sized from the available memory)")

# Peak resident memory of one job under the ci preset, measured with /usr/bin/time -v (BUILDING.md lists the ten
# largest): the heavy targets' batches reach 2.3 to 5.2 GB, the other compiles mostly stay under 1.5 GB (a few reach
# 2 GB), and mold needs about four times the binary it links (1.7 GB for a 420 MB test binary; the application's
# tests are larger).
set(VARLO_HEAVY_JOB_MB 5500)
set(VARLO_COMPILE_JOB_MB 1500)
set(VARLO_LINK_JOB_MB 3000)
# Left to the system and the other programs of the machine.
set(VARLO_RESERVED_MB 1024)

# The targets whose translation units peak over about 2 GB under the sanitizers: the application's tests (4.3 to
# 5.2 GB measured), the application library (3.5 to 3.8 GB) and sync-lib's tests (2.3 to 2.8 GB).
set(VARLO_HEAVY_TARGETS app_tests varlo_app sync_lib_tests)

# The memory this build may use, in MB: MemAvailable, or less when the configure step runs inside a memory cgroup
# (a systemd scope with MemoryMax, a container) whose limit, or a parent's, leaves less. A cgroup's page cache counts
# against its limit but is reclaimed before anything is killed, so it counts as free.
function(varlo_available_memory_mb out)
  cmake_host_system_information(RESULT available QUERY AVAILABLE_PHYSICAL_MEMORY)
  if(EXISTS /proc/self/cgroup)
    # cgroup v2 ("0::/path") and v1's memory controller ("4:memory:/path").
    file(STRINGS /proc/self/cgroup v2 REGEX "^0::")
    file(STRINGS /proc/self/cgroup v1 REGEX "^[0-9]+:([^:]*,)?memory(,[^:]*)?:")
    set(groups)
    if(v2 AND EXISTS /sys/fs/cgroup/cgroup.controllers)
      string(REGEX REPLACE "^0::/?" "" path "${v2}")
      list(APPEND groups "/sys/fs/cgroup|${path}|memory.max|memory.current|file")
    endif()
    if(v1)
      string(REGEX REPLACE "^[^:]*:[^:]*:/?" "" path "${v1}")
      list(APPEND groups "/sys/fs/cgroup/memory|${path}|memory.limit_in_bytes|memory.usage_in_bytes|total_cache")
    endif()
    foreach(group IN LISTS groups)
      string(REPLACE "|" ";" fields "${group}")
      list(GET fields 0 root)
      list(GET fields 1 path)
      list(GET fields 2 limit_file)
      list(GET fields 3 usage_file)
      list(GET fields 4 cache_key)
      # From the process's own group up to the root: every one's limit applies.
      set(dir ${root}/${path})
      while(NOT dir STREQUAL "")
        if(EXISTS ${dir}/${limit_file} AND EXISTS ${dir}/${usage_file})
          file(READ ${dir}/${limit_file} limit)
          string(STRIP "${limit}" limit)
          if(limit MATCHES "^[0-9]+$")
            file(READ ${dir}/${usage_file} usage)
            string(STRIP "${usage}" usage)
            set(cache 0)
            if(EXISTS ${dir}/memory.stat)
              file(STRINGS ${dir}/memory.stat cache_line REGEX "^${cache_key} [0-9]+$")
              if(cache_line)
                string(REGEX REPLACE "^${cache_key} " "" cache "${cache_line}")
              endif()
            endif()
            # v1 writes "no limit" as a number near 2^63; the headroom is then larger than any memory.
            math(EXPR headroom "${limit} / 1048576 - ${usage} / 1048576 + ${cache} / 1048576")
            if(headroom LESS available)
              set(available ${headroom})
            endif()
          endif()
        endif()
        if(dir STREQUAL root OR dir STREQUAL "${root}/")
          set(dir "")
        else()
          get_filename_component(dir ${dir} DIRECTORY)
        endif()
      endwhile()
    endforeach()
  endif()
  set(${out} ${available} PARENT_SCOPE)
endfunction()

# Ninja's default number of jobs: the processors this process may run on (nproc follows taskset and cpusets),
# plus two; three on two processors, two on one.
function(varlo_ninja_default_jobs out)
  execute_process(COMMAND nproc OUTPUT_VARIABLE processors OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT processors MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT processors QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  if(processors LESS_EQUAL 1)
    set(jobs 2)
  elseif(processors EQUAL 2)
    set(jobs 3)
  else()
    math(EXPR jobs "${processors} + 2")
  endif()
  set(${out} ${jobs} PARENT_SCOPE)
endfunction()

function(varlo_clamp out value low high)
  if(value LESS low)
    set(value ${low})
  endif()
  if(value GREATER high)
    set(value ${high})
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Sizes the pools and makes `compile` and `link` every target's default; call before the targets are made.
#   heavy:   at most three fifths of the memory and a third of ninja's jobs, at least one;
#   link:    an eighth of the memory, at most two (mold uses every core for one link), at least one;
#   compile: what memory is left once heavy and link run full, at most ninja's jobs, at least one.
# A machine too small even for one job of each gets one of each: the build is then slow, not killed.
function(varlo_size_job_pools)
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    return()
  endif()
  varlo_available_memory_mb(available)
  varlo_ninja_default_jobs(jobs)
  math(EXPR budget "${available} - ${VARLO_RESERVED_MB}")

  math(EXPR heavy_cap "(${jobs} + 2) / 3")
  math(EXPR heavy "${budget} * 3 / 5 / ${VARLO_HEAVY_JOB_MB}")
  varlo_clamp(heavy ${heavy} 1 ${heavy_cap})
  math(EXPR link "${budget} / 8 / ${VARLO_LINK_JOB_MB}")
  varlo_clamp(link ${link} 1 2)
  math(EXPR compile "(${budget} - ${heavy} * ${VARLO_HEAVY_JOB_MB} - ${link} * ${VARLO_LINK_JOB_MB}) / ${VARLO_COMPILE_JOB_MB}")
  varlo_clamp(compile ${compile} 1 ${jobs})

  foreach(pool IN ITEMS compile heavy link)
    string(TOUPPER ${pool} upper)
    if(NOT VARLO_${upper}_JOBS STREQUAL "")
      set(${pool} ${VARLO_${upper}_JOBS})
    endif()
  endforeach()

  set_property(GLOBAL PROPERTY JOB_POOLS compile=${compile} heavy=${heavy} link=${link})
  set(CMAKE_JOB_POOL_COMPILE compile PARENT_SCOPE)
  set(CMAKE_JOB_POOL_PRECOMPILE_HEADER compile PARENT_SCOPE)
  set(CMAKE_JOB_POOL_LINK link PARENT_SCOPE)
  message(STATUS "Job pools: compile ${compile}, heavy ${heavy}, link ${link} "
                 "(${available} MB available, ninja's default ${jobs} jobs; "
                 "-DVARLO_COMPILE_JOBS=, -DVARLO_HEAVY_JOBS=, -DVARLO_LINK_JOBS= to fix them)")
endfunction()

# Moves the heavy targets' compiles into the heavy pool; call once every target is made.
function(varlo_assign_heavy_pool)
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    return()
  endif()
  foreach(target IN LISTS VARLO_HEAVY_TARGETS)
    if(TARGET ${target})
      set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE heavy)
    endif()
  endforeach()
endfunction()
