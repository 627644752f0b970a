# cmake -DAR=<ar> -DSCRIPT=<mri file> -P merge_archives.cmake: runs the archiver's MRI script,
# which merges the core's archives into the static library, without a shell's redirection.
execute_process(COMMAND ${AR} -M INPUT_FILE ${SCRIPT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${AR} -M < ${SCRIPT} failed: ${result}")
endif()
