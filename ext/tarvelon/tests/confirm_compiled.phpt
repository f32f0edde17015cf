--TEST--
confirm_tarvelon_compiled: the text with each part cut at 78 characters; without a fitting argument NULL and a warning
--FILE--
<?php
echo confirm_tarvelon_compiled('abc'), "\n";
$long = confirm_tarvelon_compiled(str_repeat('0123456789', 10));
echo $long, "\n", strlen($long), "\n";
var_dump(confirm_tarvelon_compiled());
var_dump(confirm_tarvelon_compiled(array()));
var_dump(confirm_tarvelon_compiled('a', 'b'));
echo confirm_tarvelon_compiled(42), "\n";
var_dump(phpversion('tarvelon'));
?>
--EXPECTF--
Congratulations! You have successfully modified ext/tarvelon/config.m4. Module abc is now compiled into PHP.
Congratulations! You have successfully modified ext/tarvelon/config.m4. Module 012345678901234567890123456789012345678901234567890123456789012345678901234567 is now compiled into PHP.
183

Warning: confirm_tarvelon_compiled() expects exactly 1 argument, 0 given in %s on line %d
NULL

Warning: confirm_tarvelon_compiled(): Argument #1 ($arg) must be of type string, array given in %s on line %d
NULL

Warning: confirm_tarvelon_compiled() expects exactly 1 argument, 2 given in %s on line %d
NULL
Congratulations! You have successfully modified ext/tarvelon/config.m4. Module 42 is now compiled into PHP.
string(5) "5.0.0"
