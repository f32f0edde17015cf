--TEST--
tarv_load_config(''): an empty array without a warning, with and without open_basedir
--FILE--
<?php
echo 'without open_basedir: ', json_encode(tarv_load_config('')), "\n";
ini_set('open_basedir', sys_get_temp_dir());
echo 'with open_basedir: ', json_encode(tarv_load_config('')), "\n";
?>
--EXPECT--
without open_basedir: []
with open_basedir: []
