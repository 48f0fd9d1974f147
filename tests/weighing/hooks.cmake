# The weighing window's hooks (traceability, labels, reversal) against plant databases, the
# EcoTrace stand-in on loopback and printer files.
pesagem_add_test(weighing_hooks_test
  SOURCES hooks_traceability_test.cpp hooks_labels_test.cpp hooks_reversal_test.cpp
          hooks_fixture.h
  LIBS pesagem_weighing pesagem_plantdb pesagem_sim_ecotrace Qt6::Widgets ${weighing_pg_libs})

# The window with its hooks wired: a recording against the stand-in and a label file, and the
# reversal through its button.
pesagem_add_test(weighing_window_hooks_test
  SOURCES window_hooks_test.cpp weighing_fixture.h
  LIBS pesagem_weighing pesagem_plantdb pesagem_sim pesagem_sim_ecotrace Qt6::Widgets
       ${weighing_pg_libs})
