# Writes the man page of one program from its --help and --version with
# help2man, gzip-compressed. For a program with subcommands the help of each
# command becomes a section of its own.
#   cmake -DPROGRAM=... -DNAME=... -DSUMMARY=... [-DSUBCOMMANDS=ON] -DOUTPUT=x.1.gz -P ManPage.cmake
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
set(COMMANDS)
if(SUBCOMMANDS)
  # The commands are the first words of the lines under "Commands:".
  execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE top RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NAME} --help failed (${rc})")
  endif()
  string(REGEX MATCH "Commands:\n(  [^\n]*\n)+" block "${top}")
  string(REGEX MATCHALL "\n  [a-z0-9-]+" found "${block}")
  foreach(f ${found})
    string(STRIP "${f}" f)
    list(APPEND COMMANDS "${f}")
  endforeach()
endif()
set(include_file "${out_dir}/${NAME}.h2m")
file(WRITE "${include_file}" "")
if(COMMANDS)
  file(APPEND "${include_file}" "[COMMANDS]\n")
  foreach(cmd ${COMMANDS})
    execute_process(COMMAND "${PROGRAM}" ${cmd} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NAME} ${cmd} --help failed (${rc})")
    endif()
    # Lines starting with a dot or quote would be read as roff requests.
    string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
    file(APPEND "${include_file}" ".SS ${cmd}\n.nf\n${help}.fi\n")
  endforeach()
endif()
file(APPEND "${include_file}" "[SEE ALSO]\nvarnel-station(1), varnel-tool(1), varnel-sim(1), varnel-server(1)\n")
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
execute_process(
  COMMAND help2man --no-info --section=1 "--name=${SUMMARY}" "--include=${include_file}"
          "--output=${page}" "${PROGRAM}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${NAME}")
endif()
execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
