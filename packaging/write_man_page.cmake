# Writes the man page that pesagem prints with --man (cmake -DPESAGEM=... -DOUT=... -P ...).
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PESAGEM} --man OUTPUT_FILE ${OUT}.new RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pesagem --man failed: ${status}")
endif()
file(RENAME ${OUT}.new ${OUT})
